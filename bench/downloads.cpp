// Download speed and memory against curl, both fetching from nginx on
// loopback, in one run.
//
// nginx serves a generated tree from a free loopback port (a generated
// configuration, one process). Measured, each in a child process of its own
// so that wait4's ru_maxrss is that measure's peak alone, best time of
// --repeat runs:
//   big file (1 GiB of random bytes):
//     curl        `curl -s -o FILE URL`
//     resumable   `hybrid-update fetch URL FILE --resume`
//     single      ALDownload + SingleDownloadUnit streaming into FILE, in a
//                 forked child: an engine on a real clock, frames stepped
//                 back to back, the web request pump's activity wait between
//                 frames while every unit is still running
//   small files (2,000 of 20 KiB, one version of an update tree):
//     update      `hybrid-update files --server BASE --persistent DIR --from V1 --to V2`
//     curl        `curl --parallel --parallel-max 5` over url/output pairs
// Every output is checked against the served bytes. The device's own share
// is measured too: the big file copied locally with a flush to the device
// every 5 MiB (the resumable download's policy; in every run, the floor the
// resumable download is held to), and once, for the report, with one flush
// at the end and the small files written locally, each flushed and renamed
// into place.
//
// The tree is kept in the temporary folder ("hybrid-bench-downloads-<uid>")
// for the next run, except the big file, which is deleted at the end
// (--keep-big keeps it). hybrid-update is found beside the bench folder
// (<bench dir>/../hybrid-update).
//
// Last line: resumable_vs_device=R single_ratio=R big_rss_mb=N small_ratio=R
//   resumable_vs_device  resumable over the device's own floor with the
//                        same flushes (the local copy flushing every 5 MiB):
//                        what the network costs on top of the device
//   single_ratio         single over curl
//   big_rss_mb           larger peak of resumable and single
//   small_ratio          update over curl --parallel
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/core/engine.h"
#include "host/net/web_request_pump.h"
#include "host/time/clock.h"
#include "hybrid/update/download/al_download.h"

#include "bench_support.h"

namespace fs = std::filesystem;

namespace {

using namespace bench_support;

struct Options {
  std::int64_t bigBytes = std::int64_t{1} << 30;
  int smallFiles = 2000;
  int smallBytes = 20 * 1024;
  int repeat = 3;
  bool keepBig = false;
  bool big = true;
  bool small = true;
};

constexpr const char* kFromVersion = "1.0.0";
constexpr const char* kToVersion = "1.0.1";
// ---------------------------------------------------------------- the tree

// The served tree under <root>/www, laid out as the resource server's:
//   VersionList.txt                         versions, the newest with its size
//   ab_ad/Res/Version/<to>.txt              update list: path \t length \t 0
//   ab_ad/Res/<to>/Bench/dNN/fNNNN.bin      the files of that version
//   big.bin                                 the big file
struct Tree {
  fs::path root;
  fs::path www;
  fs::path big;
  std::vector<std::string> smallPaths;  // relative to the version folder
  fs::path versionFolder;
};

std::string SmallPath(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "Bench/d%02d/f%04d.bin", i / 100, i);
  return name;
}

Tree PrepareTree(const fs::path& root, const Options& o) {
  Tree t;
  t.root = root;
  t.www = root / "www";
  t.big = t.www / "big.bin";
  t.versionFolder = t.www / "ab_ad" / "Res" / kToVersion;
  for (int i = 0; i < o.smallFiles; ++i) t.smallPaths.push_back(SmallPath(i));

  if (o.small) {
    const std::string stamp = "files=" + std::to_string(o.smallFiles) + " bytes=" + std::to_string(o.smallBytes) +
                              " version=" + kToVersion + " layout=1\n";
    const fs::path stampPath = root / "small.stamp";
    std::error_code ec;
    if (!fs::exists(stampPath, ec) || ReadText(stampPath) != stamp) {
      std::printf("generating %d files of %d bytes\n", o.smallFiles, o.smallBytes);
      fs::remove(stampPath, ec);
      fs::remove_all(t.www / "ab_ad", ec);
      std::string list;
      for (int i = 0; i < o.smallFiles; ++i) {
        GenerateFile(t.versionFolder / t.smallPaths[i], o.smallBytes, 1000 + static_cast<std::uint64_t>(i));
        list += t.smallPaths[i] + "\t" + std::to_string(o.smallBytes) + "\t0\n";
      }
      WriteText(t.www / "ab_ad" / "Res" / "Version" / (std::string(kToVersion) + ".txt"), list);
      const std::int64_t total = static_cast<std::int64_t>(o.smallFiles) * o.smallBytes;
      WriteText(t.www / "VersionList.txt",
                std::string(kFromVersion) + "\n" + kToVersion + "|" + std::to_string(total) + "\n");
      WriteText(stampPath, stamp);
    }
  }
  if (o.big) {
    std::error_code ec;
    if (!fs::exists(t.big, ec) || fs::file_size(t.big, ec) != static_cast<std::uintmax_t>(o.bigBytes)) {
      std::printf("generating the big file of %lld bytes\n", static_cast<long long>(o.bigBytes));
      GenerateFile(t.big, o.bigBytes, 7);
    }
  }
  return t;
}

// The big file goes when the run ends, also on an interrupt.
char g_bigPath[4096];
void RemoveBigOnSignal(int sig) {
  if (g_bigPath[0]) ::unlink(g_bigPath);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// ---------------------------------------------------------------- measures

// The single download of the layer: one ALDownload streaming the body into
// the file, driven by frames stepped back to back on a real clock. Between
// frames it sleeps on the pump's activity wait unless a unit has completed
// (its End() comes in the next frame and must not wait for the network).
int LayerSingleDownload(const std::string& url, const std::string& path) {
  host::RealClock clock;
  host::Engine engine(clock);
  auto& pump = host::WebRequestPump::Of(engine);
  pump.InstallIdleWaiter();
  hybrid::ALDownload download;
  bool ended = false;
  std::optional<std::string> error;
  float progress = 0;
  download.DownLoadEx(
      url, path, [&](float p, const std::any&) { progress = p; },
      [&](const std::string&, const std::optional<std::string>& e, const std::any&) {
        ended = true;
        error = e;
      },
      {});
  long frames = 0;
  const auto start = SteadyClock::now();
  double bodyAt = 0;  // when the last byte had been handed over
  while (!ended) {
    engine.Step();
    download.Update();
    ++frames;
    if (bodyAt == 0 && progress >= 1.0f) bodyAt = Seconds(start);
    bool anyCompleted = false;
    for (const auto& unit : download.Handling()) anyCompleted = anyCompleted || unit->IsCompleted();
    if (!ended && !anyCompleted) pump.WaitForActivity(0.1);
  }
  const double total = Seconds(start);
  std::printf("frames=%ld progress=%.3f body_s=%.3f end_s=%.3f\n", frames, progress, bodyAt, total - bodyAt);
  if (error) {
    std::printf("error: %s\n", error->c_str());
    return 1;
  }
  return 0;
}

// The device's share: copies the (cached) big file into `to` through a
// 1 MiB buffer, forcing the data to the device every `flushEvery` bytes (0:
// once at the end), as the download units do. No network involved.
int CopyWithFlushes(const fs::path& from, const fs::path& to, std::int64_t flushEvery) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) return 1;
  std::vector<std::uint8_t> buf(kChunk);
  std::int64_t sinceFlush = 0;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 1;
    if (n == 0) break;
    WriteAll(out, buf.data(), static_cast<std::size_t>(n), to);
    sinceFlush += n;
    if (flushEvery > 0 && sinceFlush >= flushEvery) {
      if (::fsync(out) != 0) return 1;
      sinceFlush = 0;
    }
  }
  const bool ok = ::fsync(out) == 0;
  ::close(in);
  ::close(out);
  return ok ? 0 : 1;
}

// The device's share of the small files: each written to a temporary file
// beside its target, flushed to the device and renamed over the target, as
// the layer's single download does.
int WriteFlushedFiles(const Tree& t, const fs::path& to) {
  std::vector<std::uint8_t> buf;
  for (const auto& rel : t.smallPaths) {
    const fs::path from = t.versionFolder / rel;
    const fs::path target = to / rel;
    const fs::path part = target.string() + ".part";
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    buf.resize(static_cast<std::size_t>(fs::file_size(from)));
    std::ifstream(from, std::ios::binary)
        .read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    WriteAll(fd, buf.data(), buf.size(), part);
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(part.c_str(), target.c_str()) != 0) return 1;
  }
  return 0;
}

std::optional<std::string> CheckSmallTree(const Tree& t, const fs::path& got) {
  for (const auto& rel : t.smallPaths)
    if (auto bad = CompareFiles(t.versionFolder / rel, got / rel, 0)) return bad;
  return std::nullopt;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> long long {
      if (i + 1 >= argc) Die("missing value after " + a);
      return std::atoll(argv[++i]);
    };
    if (a == "--repeat") {
      o.repeat = static_cast<int>(std::max(1LL, value()));
    } else if (a == "--big-mb") {
      o.bigBytes = std::max(1LL, value()) << 20;
    } else if (a == "--files") {
      o.smallFiles = static_cast<int>(std::max(1LL, value()));
    } else if (a == "--file-kb") {
      o.smallBytes = static_cast<int>(std::max(1LL, value()) * 1024);
    } else if (a == "--keep-big") {
      o.keepBig = true;
    } else if (a == "--only") {
      if (i + 1 >= argc) Die("missing value after --only");
      const std::string which = argv[++i];
      o.big = which == "big";
      o.small = which == "small";
      if (!o.big && !o.small) Die("--only takes big or small");
    } else {
      Die("unknown argument " + a +
          " (known: --repeat N, --big-mb N, --files N, --file-kb N, --keep-big, --only big|small)");
    }
  }
  return o;
}

}  // namespace

int Main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  const fs::path root = fs::temp_directory_path() / ("hybrid-bench-downloads-" + std::to_string(::getuid()));
  fs::create_directories(root);
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  // One run at a time over the shared tree.
  const int lock = ::open((root / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) Die("cannot lock " + (root / "lock").string());

  const fs::path bigPath = root / "www" / "big.bin";
  if (o.big && !o.keepBig) {
    std::snprintf(g_bigPath, sizeof g_bigPath, "%s", bigPath.c_str());
    ::signal(SIGINT, RemoveBigOnSignal);
    ::signal(SIGTERM, RemoveBigOnSignal);
  }
  struct BigRemover {
    fs::path path;
    bool active;
    ~BigRemover() {
      if (active) RemoveAll(path);
    }
  } bigRemover{bigPath, o.big && !o.keepBig};

  const Tree tree = PrepareTree(root, o);
  const fs::path out = root / "out";
  RemoveAll(out);
  fs::create_directories(out);
  const fs::path tool = SelfDir().parent_path() / "hybrid-update";
  const bool haveTool = ::access(tool.c_str(), X_OK) == 0;

  Nginx nginx(root / "nginx", tree.www);
  const std::string base = nginx.Base();
  const std::string bigUrl = base + "/big.bin";
  std::printf("nginx on %s, tree %s\n", base.c_str(), tree.www.c_str());
  if (!haveTool) std::printf("hybrid-update not found at %s: its measures fail\n", tool.c_str());

  Measure curlBig{"curl -o (big)", {}, {}};
  Measure resumable{"hybrid-update fetch --resume (big)", {}, {}};
  Measure single{"ALDownload single (big)", {}, {}};
  Measure update{"hybrid-update files (small)", {}, {}};
  Measure curlSmall{"curl --parallel 5 (small)", {}, {}};
  if (!haveTool) resumable.failure = update.failure = "hybrid-update not built at " + tool.string();

  // curl's url/output pairs for the small files.
  const fs::path curlOut = out / "curl-small";
  const fs::path curlConfig = out / "curl-small.cfg";
  if (o.small) {
    std::string cfg;
    const std::string versionUrl = base + "/ab_ad/Res/" + kToVersion + "/";
    for (const auto& rel : tree.smallPaths)
      cfg += "url = \"" + versionUrl + rel + "\"\noutput = \"" + (curlOut / rel).string() + "\"\n";
    WriteText(curlConfig, cfg);
  }

  auto timed = [&](Measure& m, const fs::path& log, const std::function<int()>& body,
                   const std::function<std::optional<std::string>()>& check) {
    if (!m.failure.empty()) return;
    ::sync();  // start without the previous measure's writeback
    const Outcome r = RunChild(log, body);
    m.Add(r, r.ok ? check() : std::nullopt);
  };

  // What the device alone costs: one flush at the end once, for the report
  // (the flush every 5 MiB is measured in every run below).
  Measure copyFlush5{"local copy, flush every 5 MiB", {}, {}};
  Measure copyFlushEnd{"local copy, one flush at the end", {}, {}};
  if (o.big) {
    const fs::path file = out / "copy.bin";
    auto none = []() -> std::optional<std::string> { return std::nullopt; };
    timed(
        copyFlushEnd, out / "copyend.log", [&] { return CopyWithFlushes(tree.big, file, 0); }, none);
    RemoveAll(file);
  }

  Measure flushedFiles{"local files, each flushed", {}, {}};
  if (o.small) {
    const fs::path dir = out / "flushed-small";
    timed(
        flushedFiles, out / "flushed-small.log", [&] { return WriteFlushedFiles(tree, dir); },
        [&] { return CheckSmallTree(tree, dir); });
    RemoveAll(dir);
  }

  for (int run = 0; run < o.repeat; ++run) {
    std::printf("run %d of %d\n", run + 1, o.repeat);
    if (o.big) {
      const fs::path file = out / "big.bin";
      auto checkBig = [&]() { return CompareFiles(tree.big, file, 64); };

      const std::vector<std::string> curlArgs = {"curl", "-s", "-S", "-f", "-o", file.string(), bigUrl};
      if (run == 0) std::printf("  %s\n", Quoted(curlArgs).c_str());
      timed(
          curlBig, out / "curl-big.log", [&] { return Exec(curlArgs); }, checkBig);
      RemoveAll(file);

      // The resumable download's floor: the device with the same flushes,
      // measured in every run as the download is.
      timed(
          copyFlush5, out / "copy5.log", [&] { return CopyWithFlushes(tree.big, file, 5242880); },
          []() -> std::optional<std::string> { return std::nullopt; });
      RemoveAll(file);

      const std::vector<std::string> fetchArgs = {tool.string(), "fetch", bigUrl, file.string(), "--resume"};
      if (run == 0) std::printf("  %s\n", Quoted(fetchArgs).c_str());
      timed(
          resumable, out / "fetch-big.log", [&] { return Exec(fetchArgs); }, checkBig);
      RemoveAll(file);

      timed(
          single, out / "single-big.log", [&] { return LayerSingleDownload(bigUrl, file.string()); }, checkBig);
      RemoveAll(file);
    }
    if (o.small) {
      const fs::path data = out / "update-data";
      const std::vector<std::string> filesArgs = {tool.string(), "files",  "--server",   base,   "--persistent",
                                                  data.string(), "--from", kFromVersion, "--to", kToVersion};
      if (run == 0) std::printf("  %s\n", Quoted(filesArgs).c_str());
      timed(
          update, out / "update-small.log", [&] { return Exec(filesArgs); },
          [&]() -> std::optional<std::string> {
            const auto got = FindTreeRoot(data, tree.smallPaths.front());
            if (!got) return "no " + tree.smallPaths.front() + " below " + data.string();
            return CheckSmallTree(tree, *got);
          });
      RemoveAll(data);

      const std::vector<std::string> curlArgs = {
          "curl", "-s", "-S", "-f", "--parallel", "--parallel-max", "5", "--create-dirs", "-K", curlConfig.string()};
      if (run == 0) std::printf("  %s\n", Quoted(curlArgs).c_str());
      timed(
          curlSmall, out / "curl-small.log", [&] { return Exec(curlArgs); },
          [&] { return CheckSmallTree(tree, curlOut); });
      RemoveAll(curlOut);
    }
  }

  const double bigBytes = static_cast<double>(o.bigBytes);
  const double smallBytes = static_cast<double>(o.smallFiles) * o.smallBytes;
  std::printf("best of %d, peak = largest ru_maxrss of the runs:\n", o.repeat);
  const double nan = std::nan("");
  double resumableVsDevice = nan, singleRatio = nan, bigRss = nan, smallRatio = nan;
  if (o.big) {
    std::printf("big file, %.0f MiB:\n", bigBytes / (1 << 20));
    Report(curlBig, bigBytes);
    Report(resumable, bigBytes);
    Report(single, bigBytes);
    std::printf("  the device alone (no network):\n");
    Report(copyFlush5, bigBytes);
    Report(copyFlushEnd, bigBytes);
    if (curlBig.ok() && resumable.ok() && single.ok()) {
      std::printf("  resumable/curl %.2f, single/curl %.2f\n", resumable.best() / curlBig.best(),
                  single.best() / curlBig.best());
      singleRatio = single.best() / curlBig.best();
      bigRss = std::max(resumable.rssMb(), single.rssMb());
    }
    if (resumable.ok() && copyFlush5.ok()) {
      resumableVsDevice = resumable.best() / copyFlush5.best();
      std::printf("  resumable/local copy with the same flushes %.2f\n", resumableVsDevice);
    }
  }
  if (o.small) {
    std::printf("small files, %d x %d bytes:\n", o.smallFiles, o.smallBytes);
    Report(update, smallBytes);
    Report(curlSmall, smallBytes);
    if (update.ok() && curlSmall.ok()) {
      smallRatio = update.best() / curlSmall.best();
      std::printf("  update/curl %.2f\n", smallRatio);
    }
    std::printf("  the device alone (no network, one run):\n");
    Report(flushedFiles, smallBytes);
  }
  std::printf("target: resumable_vs_device <= 1.1, single_ratio <= 1.0, big_rss_mb < 64, small_ratio <= 1.5\n");
  std::printf("resumable_vs_device=%s single_ratio=%s big_rss_mb=%s small_ratio=%s\n",
              Ratio(resumableVsDevice).c_str(), Ratio(singleRatio).c_str(),
              std::isfinite(bigRss) ? std::to_string(std::lround(bigRss)).c_str() : "nan", Ratio(smallRatio).c_str());
  const bool allOk =
      (!o.big || (curlBig.ok() && resumable.ok() && single.ok())) && (!o.small || (update.ok() && curlSmall.ok()));
  return allOk ? 0 : 1;
}

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_downloads: %s\n", e.what());
    return 2;
  }
}
