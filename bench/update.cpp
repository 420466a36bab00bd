// The layer's two resource-update modes against curl, from nginx on loopback
// serving a tree with the production configuration
// (deploy/nginx/hybrid-update.conf), in one run:
//   files   one version of 2,000 files (20 KiB each, with its update list
//           and digest list):
//             update  `hybrid-update files --server BASE --persistent DIR --from 1.0.0 --to 1.0.1`
//             curl    `curl --parallel --parallel-max 5` over url/output pairs
//   zip     one version of 200 MB as one archive (200 files of 1 MiB):
//             update  `hybrid-update files --zip ... --from 1.0.1 --to 1.0.2`
//             curl    `curl -o V.zip URL && unzip -q -o V.zip -d DIR`
// Each measure runs in a child process of its own, so wait4's ru_maxrss is
// its peak alone; best time of --repeat runs; every output is checked
// against the served bytes. A hybrid-update without --zip leaves the zip
// measure out (zip_ratio=nan).
//
// The tree is kept in the temporary folder ("hybrid-bench-update-<uid>")
// for the next run; hybrid-update is found beside the bench folder.
//
// Last line: files_ratio=R zip_ratio=R peak_rss_mb=N
//   files_ratio   update over curl for the files
//   zip_ratio     update over curl + unzip for the archive
//   peak_rss_mb   the larger peak of the two hybrid-update measures
#include <sys/file.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/update/integrity/sha256_digest.h"

namespace {

using namespace bench_support;

// Only repeat, files and zipFiles can be changed from the command line; the two file sizes are
// fixed. The counts and sizes, but not repeat, go into the stamp that decides whether a kept tree
// is used again.
struct Options {
  int files = 2000;
  int fileBytes = 20 * 1024;
  int zipFiles = 200;
  int zipFileBytes = 1 << 20;
  int repeat = 3;
};

constexpr const char* kBase = "1.0.0";
constexpr const char* kFiles = "1.0.1";
constexpr const char* kZip = "1.0.2";

// Puts 100 files in a folder: FilePath("Bench", 1234) gives "Bench/d12/f1234.bin". The result is
// relative, so one entry serves as list line, URL tail and output path.
std::string FilePath(const char* folder, int i) {
  char name[64];
  std::snprintf(name, sizeof name, "%s/d%02d/f%04d.bin", folder, i / 100, i);
  return name;
}

std::string Sha256OfFile(const fs::path& path) {
  return hybrid::Sha256Digest::Of(hybrid::AsBytes(ReadText(path)));
}

struct Tree {
  fs::path www;
  std::vector<std::string> files;     // of kFiles, relative to its folder
  std::vector<std::string> zipFiles;  // inside the archive of kZip
  fs::path zipSource;                 // the archive's files, unpacked
  fs::path zip;
};

// The served tree: VersionList.txt, the update and digest lists of both
// versions, the files of kFiles and the archive of kZip.
Tree PrepareTree(const fs::path& root, const Options& o) {
  // The paths and name lists are filled in before the stamp is looked at, so a kept tree and a
  // fresh one return the same Tree.
  Tree t;
  t.www = root / "www";
  t.zipSource = root / "zip-source";
  t.zip = t.www / "ab_ad/Res" / (std::string(kZip) + ".zip");
  for (int i = 0; i < o.files; ++i) t.files.push_back(FilePath("Bench", i));
  for (int i = 0; i < o.zipFiles; ++i) t.zipFiles.push_back(FilePath("Big", i));
  // The defaults give "files=2000x20480 zip=200x1048576 layout=1". A different count or size makes
  // the text differ and the tree is built anew. A change to what is generated below needs another
  // layout number, or a kept tree with the old content would still match.
  const std::string stamp = "files=" + std::to_string(o.files) + "x" + std::to_string(o.fileBytes) +
                            " zip=" + std::to_string(o.zipFiles) + "x" + std::to_string(o.zipFileBytes) + " layout=1\n";
  const fs::path stampPath = root / "tree.stamp";
  std::error_code ec;
  if (fs::exists(stampPath, ec) && ReadText(stampPath) == stamp) return t;
  std::printf("generating %d files of %d bytes and an archive of %d files of %d bytes\n", o.files, o.fileBytes,
              o.zipFiles, o.zipFileBytes);
  // The stamp goes first and is written back last, so a run stopped halfway leaves no stamp and
  // the next one starts over.
  fs::remove(stampPath, ec);
  RemoveAll(t.www);
  RemoveAll(t.zipSource);
  const fs::path versions = t.www / "ab_ad/Res/Version";
  std::string list, digests;
  for (int i = 0; i < o.files; ++i) {
    const fs::path file = t.www / "ab_ad/Res" / kFiles / t.files[i];
    GenerateFile(file, o.fileBytes, 1000 + static_cast<std::uint64_t>(i));
    // A list line is path, tab, size, tab, 0, for example "Bench/d00/f0000.bin", 20480 and 0.
    list += t.files[i] + "\t" + std::to_string(o.fileBytes) + "\t0\n";
    digests += t.files[i] + "\t" + Sha256OfFile(file) + "\n";
  }
  WriteText(versions / (std::string(kFiles) + ".txt"), list);
  WriteText(versions / (std::string(kFiles) + ".sha256"), digests);

  std::string zipList;
  for (int i = 0; i < o.zipFiles; ++i) {
    GenerateFile(t.zipSource / t.zipFiles[i], o.zipFileBytes, 5000 + static_cast<std::uint64_t>(i));
    zipList += t.zipFiles[i] + "\t" + std::to_string(o.zipFileBytes) + "\t0\n";
  }
  WriteText(versions / (std::string(kZip) + ".txt"), zipList);
  // The list also goes into the archive, at its root, so it must be written before zip runs.
  // CheckFiles does not compare it, since zipFiles names only the generated files.
  WriteText(t.zipSource / (std::string(kZip) + ".txt"), zipList);
  fs::create_directories(t.zip.parent_path());
  // The cd makes the entry names relative to zipSource, so they match zipFiles after unpacking.
  // zip would add to an archive that already exists; removing www above makes it start a new one.
  const std::string zipCommand = "cd '" + t.zipSource.string() + "' && zip -q -r -1 '" + t.zip.string() + "' .";
  if (std::system(zipCommand.c_str()) != 0) Die("cannot make the archive (" + zipCommand + ")");
  // This version has a single digest line, for the archive itself, not one for each file in it.
  WriteText(versions / (std::string(kZip) + ".sha256"), std::string(kZip) + ".zip\t" + Sha256OfFile(t.zip) + "\n");

  // Widened before multiplying: the default 2000 x 20480 = 40960000 fits an int, but --files
  // 200000 would give 4096000000, which does not.
  const std::int64_t filesTotal = static_cast<std::int64_t>(o.files) * o.fileBytes;
  // The base version stands alone on its line; the later ones carry their download size, as in
  // "1.0.1|40960000". The archive's size is read from disk, so the archive must be finished by
  // now.
  WriteText(t.www / "VersionList.txt", std::string(kBase) + "\r\n" + kFiles + "|" + std::to_string(filesTotal) +
                                           "\r\n" + kZip + "|" + std::to_string(fs::file_size(t.zip)) + "\r\n");
  WriteText(stampPath, stamp);
  return t;
}

// Stops at the first file that differs and returns its message; nullopt means every listed file
// matched. Extra files below `got` go unnoticed.
std::optional<std::string> CheckFiles(const fs::path& want, const std::vector<std::string>& files,
                                      const fs::path& got) {
  for (const auto& rel : files)
    if (auto bad = CompareFiles(want / rel, got / rel, 0)) return bad;
  return std::nullopt;
}

// The shell returns grep's status, so the tool's own exit code does not count. The "--" before the
// pattern keeps grep from taking --zip as one of its own options.
bool ToolHasZip(const fs::path& tool) {
  const std::string command = "'" + tool.string() + "' files --help 2>/dev/null | grep -q -- --zip";
  return std::system(command.c_str()) == 0;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i on to the value, so the loop's own ++i then steps past it. Zero, negative and
    // non-numeric text all become 1: "--repeat 0" still runs once.
    auto value = [&]() -> long long {
      if (i + 1 >= argc) Die("missing value after " + a);
      return std::max(1LL, std::atoll(argv[++i]));
    };
    if (a == "--repeat") {
      o.repeat = static_cast<int>(value());
    } else if (a == "--files") {
      o.files = static_cast<int>(value());
    } else if (a == "--zip-mb") {
      // A count of files serves as a size in MB because each file is 1 MiB.
      o.zipFiles = static_cast<int>(value());
    } else {
      Die("unknown argument " + a + " (known: --repeat N, --files N, --zip-mb N)");
    }
  }
  return o;
}

}  // namespace

int Main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  const fs::path root = fs::temp_directory_path() / ("hybrid-bench-update-" + std::to_string(::getuid()));
  fs::create_directories(root);
  // The descriptor is never closed, so the lock holds until the process ends, and a second run
  // waits at flock instead of changing the shared tree and output folder. O_CLOEXEC keeps the lock
  // from passing to the programs started later.
  const int lock = ::open((root / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) Die("cannot lock " + (root / "lock").string());

  const Tree tree = PrepareTree(root, o);
  const fs::path out = root / "out";
  RemoveAll(out);
  fs::create_directories(out);
  const fs::path tool = SelfDir().parent_path() / "hybrid-update";
  if (::access(tool.c_str(), X_OK) != 0) Die("hybrid-update is not built at " + tool.string());
  const bool zipMode = ToolHasZip(tool);

  const fs::path deploy = fs::path(HYBRID_BENCH_SOURCE_DIR) / "deploy/nginx/hybrid-update.conf";
  Nginx nginx(root / "nginx", tree.www, ReadText(deploy));
  const std::string base = nginx.Base();
  std::printf("nginx on %s with %s, tree %s\n", base.c_str(), deploy.c_str(), tree.www.c_str());
  if (!zipMode) std::printf("hybrid-update files has no --zip: the archive measure is left out\n");

  Measure updateFiles{"hybrid-update files", {}, {}};
  Measure curlFiles{"curl --parallel 5", {}, {}};
  Measure updateZip{"hybrid-update files --zip", {}, {}};
  Measure curlZip{"curl + unzip", {}, {}};

  const fs::path curlOut = out / "curl-files";
  const fs::path curlConfig = out / "curl-files.cfg";
  {
    // curl pairs each output with a url by order, so the two lines of a file must stay together.
    std::string cfg;
    const std::string versionUrl = base + "/ab_ad/Res/" + kFiles + "/";
    for (const auto& rel : tree.files)
      cfg += "url = \"" + versionUrl + rel + "\"\noutput = \"" + (curlOut / rel).string() + "\"\n";
    WriteText(curlConfig, cfg);
  }
  // Once a measure has failed, its later runs are skipped. The sync writes out what earlier steps
  // left in memory, so that this disk work does not fall into the next timing. The check runs
  // after the child has ended and so adds nothing to its time or peak.
  auto timed = [&](Measure& m, const fs::path& log, const std::function<int()>& body,
                   const std::function<std::optional<std::string>()>& check) {
    if (!m.failure.empty()) return;
    ::sync();
    const Outcome r = RunChild(log, body);
    m.Add(r, r.ok ? check() : std::nullopt);
  };
  const fs::path filesWant = tree.www / "ab_ad/Res" / kFiles;
  const std::string server = "127.0.0.1:" + std::to_string(nginx.port());

  for (int run = 0; run < o.repeat; ++run) {
    std::printf("run %d of %d\n", run + 1, o.repeat);
    const fs::path data = out / "update-data";
    const std::vector<std::string> filesArgs = {tool.string(), "files",  "--server", server, "--persistent",
                                                data.string(), "--from", kBase,      "--to", kFiles};
    if (run == 0) std::printf("  %s\n", Quoted(filesArgs).c_str());
    timed(
        updateFiles, out / "update-files.log", [&] { return Exec(filesArgs); },
        [&] { return CheckFiles(filesWant, tree.files, data / "ab_ad"); });
    // Removed after the check, so the next run has to download everything again; the archive
    // measure below also uses this folder and must find it empty.
    RemoveAll(data);

    const std::vector<std::string> curlArgs = {
        "curl", "-s", "-S", "-f", "--parallel", "--parallel-max", "5", "--create-dirs", "-K", curlConfig.string()};
    if (run == 0) std::printf("  %s\n", Quoted(curlArgs).c_str());
    timed(
        curlFiles, out / "curl-files.log", [&] { return Exec(curlArgs); },
        [&] { return CheckFiles(filesWant, tree.files, curlOut); });
    RemoveAll(curlOut);

    if (zipMode) {
      const std::vector<std::string> zipArgs = {tool.string(), "files",  "--server", server, "--persistent",
                                                data.string(), "--from", kFiles,     "--to", kZip,
                                                "--zip"};
      if (run == 0) std::printf("  %s\n", Quoted(zipArgs).c_str());
      timed(
          updateZip, out / "update-zip.log", [&] { return Exec(zipArgs); },
          [&]() -> std::optional<std::string> {
            // The folder the archive was unpacked to is found by searching for its first file.
            // front() is valid because ParseOptions allows no count below 1.
            const auto got = FindTreeRoot(data, tree.zipFiles.front());
            if (!got) return "no " + tree.zipFiles.front() + " below " + data.string();
            return CheckFiles(tree.zipSource, tree.zipFiles, *got);
          });
      RemoveAll(data);
    }
    const fs::path unzipped = out / "curl-zip";
    const fs::path archive = out / "curl.zip";
    const std::string zipUrl = base + "/ab_ad/Res/" + kZip + ".zip";
    // One shell runs both steps, so download and unpacking are measured together. With -f an HTTP
    // error makes curl fail, and && then skips unzip.
    const std::vector<std::string> shell = {
        "sh", "-c",
        "curl -s -S -f -o '" + archive.string() + "' '" + zipUrl + "' && unzip -q -o '" + archive.string() +
            "' -d '" + unzipped.string() + "'"};
    if (run == 0) std::printf("  %s\n", shell.back().c_str());
    timed(
        curlZip, out / "curl-zip.log", [&] { return Exec(shell); },
        [&] { return CheckFiles(tree.zipSource, tree.zipFiles, unzipped); });
    RemoveAll(unzipped);
    RemoveAll(archive);
  }

  const double filesBytes = static_cast<double>(o.files) * o.fileBytes;
  // The size of the compressed archive, not of the files unpacked from it.
  const double zipBytes = static_cast<double>(fs::file_size(tree.zip));
  std::printf("best of %d, peak = largest ru_maxrss of the runs:\n", o.repeat);
  std::printf("files, %d x %d bytes:\n", o.files, o.fileBytes);
  Report(updateFiles, filesBytes);
  Report(curlFiles, filesBytes);
  std::printf("archive, %.0f MB:\n", zipBytes / 1e6);
  if (zipMode) Report(updateZip, zipBytes);
  Report(curlZip, zipBytes);
  const double nan = std::nan("");
  // Below 1 means hybrid-update was faster: 1.2 s against 0.8 s gives 1.5. If either side failed
  // there is no ratio, only nan.
  const double filesRatio = updateFiles.ok() && curlFiles.ok() ? updateFiles.best() / curlFiles.best() : nan;
  const double zipRatio = updateZip.ok() && curlZip.ok() ? updateZip.best() / curlZip.best() : nan;
  double peak = updateFiles.ok() ? updateFiles.rssMb() : nan;
  // The isfinite test is needed because std::max(nan, x) returns nan, which would hide the
  // archive's peak when the files measure failed.
  if (updateZip.ok()) peak = std::isfinite(peak) ? std::max(peak, updateZip.rssMb()) : updateZip.rssMb();
  std::printf("target: files_ratio <= 1.5, zip_ratio <= 1.5, peak_rss_mb < 64\n");
  std::printf("files_ratio=%s zip_ratio=%s peak_rss_mb=%s\n", Ratio(filesRatio).c_str(), Ratio(zipRatio).c_str(),
              std::isfinite(peak) ? std::to_string(std::lround(peak)).c_str() : "nan");
  // The exit code tells only whether the measures succeeded; missing a target does not change it.
  // Without --zip support the run can still return 0.
  const bool ok = updateFiles.ok() && curlFiles.ok() && curlZip.ok() && (!zipMode || updateZip.ok());
  return ok ? 0 : 1;
}

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    // Exceptions, such as those of the filesystem calls, end with 2, apart from the 1 of a failed
    // measure.
    std::fprintf(stderr, "bench_update: %s\n", e.what());
    return 2;
  }
}
