// Start-up costs against outside anchors, in one run.
//
// Unpacking the packaged archive: a tree of 10,000 files (about 300 MB, half
// of each file random bytes, half repeated text, so it deflates about as
// resource bundles do) packed into "ab_ad.zip" with libzip (deflate, the
// default level). With the same durability for all, each measure ends when
// its files are on the device:
//   unzip   `unzip -q ab_ad.zip -d OUT`, then `sync -f OUT`
//   cp      `cp -r TREE OUT`, then `sync -f OUT` (moves no compressed bytes:
//           the floor, not a peer)
//   manager ABUpdateManager::TryUnCompression in a deployment whose packaged
//           folder holds the archive and StreamVersion.txt ("1.0.0:10000"):
//           from the end of the Java side's copy of the archive (timed
//           apart, reported on its own line) to the final progress 1 and the
//           local version written (SaveStreamVersionToLocal). Frames are
//           stepped back to back on the real clock (no frame-rate pacing),
//           as fast as the work allows; the flushes run on worker threads while it unpacks.
// Every output is compared with the tree. Before each measure the outputs of
// the previous one are removed and the file system is flushed, so no
// measure pays for another's dirty data. Best of --repeat runs (default 1).
//
// BENCH_VERBOSE=1 prints the progress reports with their times and keeps the
// engine's log on the console.
//
// The tree and the archive are kept in the temporary folder
// ("hybrid-bench-startup-<uid>") for the next run; a lock file beside it
// keeps two runs from using it at once. BENCH_NOFLUSH=1 leaves the
// manager's flushes out (to see what they cost; not a result).
//
// The hand-over: frames and time from the start of hybrid-boot to the demo
// slot in the demo deployment with its content local (startup_handover.h).
//
// Last line: unzip_ratio=R cp_ratio=R frames_to_handover=N
//   unzip_ratio         manager over unzip (target <= 1.0)
//   cp_ratio            manager over cp (target <= 5)
//   frames_to_handover  frames of the player's second start up to the demo slot
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/startup_handover.h"
#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/java/simulated_java_side.h"
#include "host/platform/log.h"
#include "host/time/clock.h"
#include "hybrid/channel/sdk/native_tools_split.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/update/batch/written_files_sync.h"
#include "hybrid/update/manager/ab_update_manager.h"
#include "hybrid/update/paths/cres_path.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10000;
constexpr std::size_t kFileSize = 30 * 1024;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Runs a program from its argument vector; true when it exits with 0.
bool Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void FlushAll() { ::sync(); }

std::string FileBytes(int index) {
  std::mt19937_64 random(static_cast<std::uint64_t>(index) * 7919 + 17);
  std::string bytes(kFileSize, '\0');
  const std::size_t half = kFileSize / 2;
  for (std::size_t i = 0; i < half; i += 8) {
    const std::uint64_t v = random();
    std::memcpy(bytes.data() + i, &v, std::min<std::size_t>(8, half - i));
  }
  const std::string text = "resource " + std::to_string(index) + " of the bundle tree; ";
  for (std::size_t i = half; i < kFileSize; ++i) bytes[i] = text[(i - half) % text.size()];
  return bytes;
}

std::string EntryName(int index) {
  // 50 folders of 200 files, in folder order as a packer writes them.
  return "ab_ad/bundles/group" + std::to_string(index / 200) + "/asset" + std::to_string(index) + ".ab";
}

// The source tree and the archive, made once and kept.
void Prepare(const fs::path& work) {
  const fs::path tree = work / "tree";
  const fs::path archive = work / "packaged" / "ab_ad.zip";
  if (fs::exists(work / "ready")) return;
  std::printf("preparing %d files and their archive in %s\n", kFiles, work.c_str());
  fs::remove_all(work);
  fs::create_directories(work / "packaged");
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) throw std::runtime_error("cannot create the archive");
  std::vector<std::string> contents;
  contents.reserve(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    contents.push_back(FileBytes(i));
    const fs::path path = tree / EntryName(i);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(contents.back().data(), static_cast<std::streamsize>(kFileSize));
    zip_source_t* src = zip_source_buffer(z, contents.back().data(), contents.back().size(), 0);
    if (zip_file_add(z, EntryName(i).c_str(), src, ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("cannot add");
  }
  if (zip_close(z) != 0) throw std::runtime_error("cannot write the archive");
  const hybrid::Bytes version =
      hybrid::EncodeText("1.0.0:" + std::to_string(kFiles) + ":" + std::to_string(fs::file_size(archive)),
                         hybrid::TextEncoding::Utf16LE, true);
  std::ofstream(work / "packaged" / "StreamVersion.txt", std::ios::binary)
      .write(reinterpret_cast<const char*>(version.data()), static_cast<std::streamsize>(version.size()));
  std::ofstream(work / "ready") << "ready\n";
}

// True when `out` holds every file of the tree with the same bytes.
bool SameTree(const fs::path& out) {
  for (int i = 0; i < kFiles; i += 1) {
    std::ifstream in(out / EntryName(i), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes != FileBytes(i)) {
      std::fprintf(stderr, "%s differs in %s\n", EntryName(i).c_str(), out.c_str());
      return false;
    }
  }
  return true;
}

double TimeUnzip(const fs::path& work) {
  const fs::path out = work / "out-unzip";
  fs::remove_all(out);
  FlushAll();
  const auto start = Clock::now();
  if (!Run({"unzip", "-q", (work / "packaged" / "ab_ad.zip").string(), "-d", out.string()}) ||
      !Run({"sync", "-f", out.string()}))
    throw std::runtime_error("unzip failed");
  const double s = Seconds(start);
  if (!SameTree(out)) throw std::runtime_error("unzip's tree differs");
  fs::remove_all(out);
  return s;
}

double TimeCp(const fs::path& work) {
  const fs::path out = work / "out-cp";
  fs::remove_all(out);
  FlushAll();
  const auto start = Clock::now();
  if (!Run({"cp", "-r", (work / "tree").string(), out.string()}) || !Run({"sync", "-f", out.string()}))
    throw std::runtime_error("cp failed");
  const double s = Seconds(start);
  if (!SameTree(out)) throw std::runtime_error("cp's tree differs");
  fs::remove_all(out);
  return s;
}

struct ManagerTimes {
  double copy = 0;
  double unpack = 0;
  int frames = 0;
};

ManagerTimes TimeManager(const fs::path& work) {
  const fs::path deployment = work / "deployment";
  fs::remove_all(deployment);
  for (const char* d : {"data", "persistent", "cache"}) fs::create_directories(deployment / d);
  FlushAll();
  host::AppSettings settings;
  settings.dataPath = (deployment / "data").string();
  settings.streamingAssetsPath = (work / "packaged").string();
  settings.persistentDataPath = (deployment / "persistent").string();
  settings.temporaryCachePath = (deployment / "cache").string();
  settings.identifier = "com.tarvolin.skarnet";  // names the Java tools class
  host::Application::Configure(settings);
  hybrid::LogSettings::SetLogRoot((deployment / "cache").string() + "/");

  ManagerTimes times;
  if (std::getenv("BENCH_NOFLUSH"))
    hybrid::WrittenFilesSync::SetFlushCallForTests([](int, const std::string&, bool) { return 0; });
  {
    host::RealClock clock;
    host::Engine engine(clock);
    host::SimulatedJavaSide side;
    auto* manager = host::GameObject::Create("ABUpdateManager")->AddComponent<hybrid::ABUpdateManager>();
    float last = 0;
    const auto start = Clock::now();
    Clock::time_point unpackStart{};
    const bool verbose = std::getenv("BENCH_VERBOSE") != nullptr;
    manager->TryUnCompression([&](float p) {
      last = p;
      if (verbose) std::printf("  progress %.2f at %.3f s\n", p, Seconds(start));
    });
    bool copying = false;
    while (last < 1.0f && last >= 0.0f) {
      engine.Step();
      if (manager->IsCopying()) copying = true;
      if (copying && !manager->IsCopying()) {
        copying = false;
        unpackStart = Clock::now();
        times.copy = std::chrono::duration<double>(unpackStart - start).count();
      }
      if (unpackStart != Clock::time_point{}) ++times.frames;
      if (!manager->IsCopying() && !manager->IsUnpacking() && last < 1.0f && Seconds(start) > 600)
        throw std::runtime_error("the unpack does not end");
      if (manager->IsCopying()) ::usleep(200);  // the copy runs on the Java side's thread
    }
    if (last < 0) throw std::runtime_error("the unpack failed: " + std::to_string(last));
    manager->SaveStreamVersionToLocal();
    times.unpack = Seconds(unpackStart);
  }
  hybrid::XFileThread::Inst().Flush();
  const std::string version =
      hybrid::CFileMiddle::ParseLocalVer((deployment / "persistent" / "ab_ad" / "LocalVersion.txt").string());
  if (version != "1.0.0") throw std::runtime_error("the local version is " + version);
  if (!SameTree(deployment / "persistent")) throw std::runtime_error("the manager's tree differs");
  fs::remove_all(deployment);
  // The next run has a Java side of its own: the tools proxies go with this one.
  hybrid::NativeToolsSplit::ResetForTests();
  hybrid::LogSettings::SetLogRoot(std::nullopt);
  host::Application::ResetForTests();
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::printf("usage: bench_startup [--repeat N]\n");
      return 0;
    }
  }
  if (!std::getenv("BENCH_VERBOSE")) host::Debug::SetConsoleEnabled(false);
  hybrid::XTFile::s_bIsThread = true;
  const fs::path work = fs::temp_directory_path() / ("hybrid-bench-startup-" + std::to_string(::getuid()));
  try {
    // One run at a time uses the kept tree (the machine may be shared).
    fs::create_directories(work.parent_path());
    const int lock = ::open((work.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + work.string() + ".lock");
    Prepare(work);
    double unzip = 1e9, cp = 1e9;
    ManagerTimes best{1e9, 1e9, 0};
    for (int r = 0; r < repeat; ++r) {
      unzip = std::min(unzip, TimeUnzip(work));
      cp = std::min(cp, TimeCp(work));
      const ManagerTimes m = TimeManager(work);
      if (m.unpack < best.unpack) best = m;
    }
    std::printf("archive: %d files, %.1f MB packed, %.1f MB unpacked\n", kFiles,
                static_cast<double>(fs::file_size(work / "packaged" / "ab_ad.zip")) / 1e6,
                kFiles * static_cast<double>(kFileSize) / 1e6);
    std::printf("unzip -q + sync -f     %8.3f s\n", unzip);
    std::printf("cp -r + sync -f        %8.3f s\n", cp);
    std::printf("TryUnCompression       %8.3f s  (%d frames; the Java side's copy before it: %.3f s)\n", best.unpack,
                best.frames, best.copy);
    const bench_handover::Handover handover = bench_handover::MeasureHandover(work);
    std::printf("hand-over (content local) %5d frames, %.3f s\n", handover.frames, handover.seconds);
    std::printf("unzip_ratio=%.2f cp_ratio=%.2f frames_to_handover=%d\n", best.unpack / unzip, best.unpack / cp,
                handover.frames);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_startup: %s\n", e.what());
    return 1;
  }
  return 0;
}
