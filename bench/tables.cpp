// Table loading at scale: a UTF-16 LE table of 1,000,000 records of 12
// columns (byte-order mark, CR LF line ends, about 200 MB) in a temporary
// deployment, measured in one run:
//   walk   the streaming walk over every record (CTBLLoader::LoadFromFile_New)
//   full   the full load with the id index (CTBLLoader::LoadFromFile)
//   brief  building the brief (CTBLLoader::BuildBriefFromFile)
//   reads  100,000 random records read through the brief
//   anchor iconv -f UTF-16LE -t UTF-8 FILE | wc -l on the same file
// The anchor, the walk and the full load run in three alternating rounds and
// the fastest round of each counts (the first round is the cold case; later
// rounds reuse the memory the previous table held); the brief is built once. Prints MB/s of each
// and the ratios of our time to the anchor's. Last line:
// walk_ratio=R full_ratio=R brief_reads_per_s=N
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/tables/brief/tbl_file_brief.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/loader/tbl_loader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 1000000;
constexpr int kColumns = 12;
constexpr int kReads = 100000;
constexpr int kRounds = 3;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// User and system CPU seconds of this process so far.
double CpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}


void Append(std::u16string& out, std::string_view ascii) {
  for (char c : ascii) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

// The generated table: ids in column 0, short ASCII codes, numbers, and
// every third text column in CJK characters.
std::u16string MakeTable() {
  std::u16string t;
  t.reserve(std::size_t{100} * kRecords);
  t.push_back(0xFEFF);
  const char* names[kColumns] = {"ID",    "Name",  "Desc", "Level", "Type",  "Icon",
                                 "Price", "Weight", "Text", "Group", "Flag", "Note"};
  for (int c = 0; c < kColumns; ++c) {
    if (c) t.push_back(u'\t');
    Append(t, names[c]);
  }
  t += u"\r\n";
  std::mt19937 rng(7);
  const char16_t cjk[] = {0x6587, 0x672C, 0x540D, 0x79F0, 0x6B66, 0x5668, 0x9632, 0x5177};
  char num[32];
  for (int r = 1; r <= kRecords; ++r) {
    std::snprintf(num, sizeof num, "%d", r);
    Append(t, num);
    for (int c = 1; c < kColumns; ++c) {
      t.push_back(u'\t');
      const unsigned v = rng();
      if (c % 4 == 2) {
        for (int k = 0; k < 3; ++k) t.push_back(cjk[(v >> (3 * k)) & 7]);
        std::snprintf(num, sizeof num, "%u", v % 1000);
      } else {
        std::snprintf(num, sizeof num, "v%u_%d", v % 100000, c);
      }
      Append(t, num);
    }
    t += u"\r\n";
  }
  return t;
}

void Write(const std::string& path, const std::u16string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < text.size(); i += 1 << 20) {
    std::string chunk;
    const std::size_t n = std::min<std::size_t>(1 << 20, text.size() - i);
    chunk.resize(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
      chunk[2 * k] = static_cast<char>(text[i + k] & 0xFF);
      chunk[2 * k + 1] = static_cast<char>(text[i + k] >> 8);
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_tables: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace

int main() {
  host::Debug::SetConsoleEnabled(false);
  const fs::path root = fs::temp_directory_path() / ("hybrid_bench_tables_" + std::to_string(::getpid()));
  fs::remove_all(root);
  host::AppSettings settings;
  settings.dataPath = (root / "data").string();
  settings.streamingAssetsPath = (root / "packaged").string();
  settings.persistentDataPath = (root / "persistent").string();
  settings.temporaryCachePath = (root / "cache").string();
  fs::create_directories(root / "data/Resources");
  host::Application::Configure(settings);
  hybrid::LogSettings::SetLogRoot((root / "cache").string() + "/");
  hybrid::DeploymentSettings::Set(hybrid::DeploymentSettings::kDefaultScrambleConstant,
                                  std::string(hybrid::DeploymentSettings::kDefaultDigestSuffix));

  // Lower-case path: plain local reads go through the file layer, which
  // lower-cases every path.
  const std::string file = (root / "data/Resources/config/tbl/bench.txt").string();
  {
    const std::u16string text = MakeTable();
    Write(file, text);
  }
  const double mb = static_cast<double>(fs::file_size(file)) / 1e6;
  std::printf("table: %d records x %d columns, %.1f MB UTF-16 LE\n", kRecords, kColumns, mb);

  // Anchor, walk and full load in alternating rounds, so that all three see
  // the same machine; the fastest round of each counts.
  const std::string anchorCmd = "iconv -f UTF-16LE -t UTF-8 '" + file + "' | wc -l > /dev/null";
  double anchor = 1e300, walk = 1e300, fullTime = 1e300, walkOpen = 0;
  std::unique_ptr<hybrid::CTBLLoader> full;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    if (std::system(anchorCmd.c_str()) != 0) Fail("anchor command failed");
    const double anchorThis = Seconds(t0, Clock::now());
    anchor = std::min(anchor, anchorThis);

    // The previous round's table is released first, so every walk and load
    // after the first finds the process's memory already in use, as in a
    // client that reloads tables; the first round shows the cold case.
    full.reset();
    long walked = 0;
    double walkThis = 0;
    {
      hybrid::CTBLLoader load;
      t0 = Clock::now();
      if (!load.LoadFromFile_New(file, false, false, true, false)) Fail("walk open failed");
      const auto opened = Clock::now();
      while (load.GoToNextLine_Virtual()) ++walked;
      walkThis = Seconds(t0, Clock::now());
      if (walkThis < walk) {
        walk = walkThis;
        walkOpen = Seconds(t0, opened);
      }
    }
    if (walked != kRecords) Fail("walk saw " + std::to_string(walked) + " records");

    full = std::make_unique<hybrid::CTBLLoader>();
    t0 = Clock::now();
    full->LoadFromFile(file, true, false, true, false, false);
    const double fullThis = Seconds(t0, Clock::now());
    fullTime = std::min(fullTime, fullThis);
    std::printf("round %d: anchor %.3f s, walk %.3f s, full %.3f s\n", round + 1, anchorThis, walkThis, fullThis);
    if (full->GetLineCount() != kRecords || full->GetLineIndexByID(kRecords) != kRecords - 1) Fail("full load");
  }

  // Brief build (and the converted local copy the brief reads from).
  std::string copy;
  if (!hybrid::CFileMiddle::TransFileText(file, copy)) Fail("converted copy failed");
  std::shared_ptr<hybrid::CTBLFileBrief> brief;
  const auto b0 = Clock::now();
  {
    hybrid::CTBLLoader builder;
    builder.BuildBriefFromFile(file, "ID", "", nullptr, nullptr);
    brief = builder.Brief();
  }
  const double briefTime = Seconds(b0, Clock::now());
  if (!brief || brief->LineCount() != kRecords + 1) Fail("brief build");

  // Random reads through the brief.
  hybrid::CTBLLoader reader;
  reader.SetBrief(brief);
  std::mt19937 rng(11);
  std::vector<int> picks(kReads);
  for (int& p : picks) p = static_cast<int>(rng() % kRecords);
  long checked = 0;
  const double c0 = CpuSeconds();
  const auto r0 = Clock::now();
  for (int idx : picks) {
    auto line = reader.GetLineByIndex(idx);
    if (!line) Fail("brief read " + std::to_string(idx));
    checked += static_cast<long>(line->vCells.size());
  }
  const double readTime = Seconds(r0, Clock::now());
  const double readCpu = CpuSeconds() - c0;
  for (int k = 0; k < 100; ++k) {
    const int idx = picks[static_cast<std::size_t>(k)];
    if (reader.GetLineByIndex(idx)->vCells != full->GetLineByIndex(idx)->vCells) Fail("brief record differs");
  }
  if (checked != long{kReads} * kColumns) Fail("brief cells");
  full.reset();

  const double readsPerSecond = kReads / readTime;
  std::printf("anchor (iconv | wc -l): %8.3f s %8.1f MB/s\n", anchor, mb / anchor);
  std::printf("streaming walk:         %8.3f s %8.1f MB/s  ratio %.2f\n", walk, mb / walk, walk / anchor);
  std::printf("  (open and read %.3f s, records %.3f s)\n", walkOpen, walk - walkOpen);
  std::printf("full load + id index:   %8.3f s %8.1f MB/s  ratio %.2f\n", fullTime, mb / fullTime,
              fullTime / anchor);
  std::printf("brief build:            %8.3f s %8.1f MB/s  ratio %.2f\n", briefTime, mb / briefTime,
              briefTime / anchor);
  std::printf("brief reads:            %8.3f s for %d reads (%.3f s of CPU)\n", readTime, kReads, readCpu);

  hybrid::XFileThread::Inst().Flush();
  std::error_code ec;
  fs::remove_all(root, ec);
  std::printf("walk_ratio=%.2f full_ratio=%.2f brief_reads_per_s=%.0f\n", walk / anchor, fullTime / anchor,
              readsPerSecond);
  return 0;
}
