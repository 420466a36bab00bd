// hybrid-publish: the release engineer's side of resource updates.
//
//   hybrid-publish diff --old DIR --new DIR --out DIR --version V [--checklist-map FILE]
//       compares two builds' resource folders and writes, below --out,
//       Version/V.txt (the update list), V/... (the added and modified files)
//       and CheckList.txt; prints a JSON summary
//   hybrid-publish batch TABLE
//       runs the comparisons of a comparison table in order, stopping at the
//       first that fails; prints one JSON summary per comparison run
//   hybrid-publish release --builds DIR --out TREE [--zip] [--key KEY]
//       makes (or extends) the resource server tree TREE from the full
//       builds in DIR, one folder per version: update lists, version
//       folders, digest lists, VersionList.txt with sizes, and with --zip
//       one archive per version; with --key the hot-code files are signed
//   hybrid-publish package --build DIR --version V --out PACKAGED [--key KEY]
//       the packaged files of an installation package from one full build:
//       ab_ad.zip, StreamVersion.txt, and the build's ABH/, MAB/ and
//       GameTexture/ files
//   hybrid-publish serverini --template FILE --out TREE [--set KEY=VALUE]...
//       TREE/ab_ad/qzthy/Update.ini, Notice.ini (and per-language files) in
//       UTF-16 LE from a UTF-8 template, checked with the client's reader;
//       exit 4 and nothing written on any problem
//   hybrid-publish text --src FILE --out FILE [--table]
//       a UTF-8 source text as the layer stores table and configuration
//       files (UTF-16 LE with byte-order mark, CR LF); --table checks it
//       reads as a table
//   hybrid-publish keygen --out KEY
//       makes an Ed25519 key pair: KEY (owner-only) and KEY.pub; prints the
//       public key for the player's settings
//   hybrid-publish sign --key KEY FILE...
//       writes FILE.sig, the detached Ed25519 signature of each file's bytes
//   hybrid-publish verify TREE [--public-key PUB]
//       checks a published tree whole: listed sizes against the files and
//       archives, missing files, digest mismatches and, with the key, bad or
//       missing signatures; exit 5 on any problem
//   hybrid-publish verify --public-key PUB PATH...
//       checks the signature of every file (PATH.sig) or of every signed file
//       below a folder; exit 5 when any is missing or bad
//
// Files are told apart by their length and bytes. Outputs are written to a
// temporary file beside their target and renamed into place, copies before
// the lists that name them; nothing is written outside the folders given.
//
// Exit codes: 0 done, 2 bad usage, 3 a file could not be read or written,
// 4 the input was refused (a link out of a build folder, a name an update
// list cannot hold, a table without comparisons, a key file others can read),
// 5 a check found a problem (a signature missing or bad, a published tree
// that does not check out), 130 interrupted.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/platform/log.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/update/diff/al_bundle_file_compare.h"
#include "hybrid/update/diff/al_file_compare_mgr.h"
#include "hybrid/update/diff/diff_tree.h"
#include "data_text.h"
#include "package.h"
#include "published_tree.h"
#include "release.h"
#include "server_ini.h"
#include "signing.h"
#include "verify_tree.h"
#include "tools/common/interrupts.h"

namespace {

namespace fs = std::filesystem;
using hybrid_publish::PublishError;

constexpr int kOk = 0;
constexpr int kUsage = 2;

constexpr const char* kExitCodes =
    "Exit codes: 0 done, 2 bad usage, 3 a file could not be read or written, 4 the input was refused (a link out "
    "of a build folder, a name an update list cannot hold, a table without comparisons, a key file others can "
    "read), 5 a check found a problem (a missing or bad signature, a published tree that does not check out), 130 "
    "interrupted.\n";

int Usage(const std::string& reason) {
  std::cerr << "hybrid-publish: " << reason << " (see hybrid-publish --help)\n";
  return kUsage;
}

int ExitCodeOf(hybrid::diff::DiffError::Kind kind) {
  return kind == hybrid::diff::DiffError::Kind::Refused ? hybrid_publish::kExitRefused : hybrid_publish::kExitIo;
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// The check-list map: one "path<TAB>name" a line, UTF-8; empty lines and
// lines beginning with "//" are skipped.
std::map<std::string, std::string> ReadCheckListMap(const std::string& path) {
  std::optional<std::string> text;
  try {
    text = hybrid::XTFile::ReadFileText(path);
  } catch (const std::exception&) {
    text.reset();
  }
  if (!text) throw PublishError(hybrid_publish::kExitIo, "cannot read the check-list map " + path);
  std::map<std::string, std::string> names;
  std::size_t lineNo = 0;
  std::size_t at = 0;
  while (at <= text->size()) {
    std::size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(at, end - at);
    at = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.starts_with("//")) continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || line.find('\t', tab + 1) != std::string::npos) {
      throw PublishError(hybrid_publish::kExitRefused,
                         path + ":" + std::to_string(lineNo) + ": expected \"path<TAB>name\" (one tab)");
    }
    if (!names.emplace(line.substr(0, tab), line.substr(tab + 1)).second) {
      throw PublishError(hybrid_publish::kExitRefused,
                         path + ":" + std::to_string(lineNo) + ": " + line.substr(0, tab) + " is named twice");
    }
  }
  return names;
}

nlohmann::json Summary(const hybrid::ALBundleFileCompare& compare) {
  const fs::path out(compare.m_szExportDir);
  return {{"version", compare.m_szTargetVersion},
          {"added", compare.m_dicAddtionFile.size()},
          {"modified", compare.m_dicModifyFile.size()},
          {"deleted", compare.m_dicDeleteFile.size()},
          {"update_list", (out / "Version" / (compare.m_szTargetVersion + ".txt")).string()},
          {"files", (out / compare.m_szTargetVersion).string()},
          {"check_list", (out / "CheckList.txt").string()}};
}

int Diff(const std::string& oldDir, const std::string& newDir, const std::string& outDir, const std::string& version,
         const std::string& mapFile) {
  hybrid::ALBundleFileCompare compare;
  compare.InitCompareData(oldDir, newDir, "", outDir, version);
  if (!mapFile.empty()) compare.InitCheckList(ReadCheckListMap(mapFile));
  if (!compare.StartCompare()) {
    std::cerr << "hybrid-publish: " << compare.m_szError.value_or("the comparison failed") << "\n";
    return ExitCodeOf(compare.m_eError);
  }
  std::cout << Summary(compare).dump() << "\n";
  return kOk;
}

int Batch(const std::string& table) {
  hybrid::ALFileCompareMgr* mgr = hybrid::ALFileCompareMgr::GetIns();
  const bool ok = mgr->BatchCompare(table);
  nlohmann::json done = nlohmann::json::array();
  std::size_t n = 0;
  for (const auto& compare : mgr->m_lstFileCompare) {
    if (n++ == mgr->m_nCompared) break;
    done.push_back(Summary(compare));
  }
  if (!ok) {
    // The comparisons that ran before the failing one are still reported.
    if (!done.empty()) std::cout << done.dump() << "\n";
    std::string reason = mgr->m_szError.value_or("the batch failed");
    if (reason == "LoadCompareConfig iLineCount == 0") reason = table + " holds no comparison (only a title line)";
    std::cerr << "hybrid-publish: " << reason << "\n";
    return ExitCodeOf(mgr->m_eError);
  }
  std::cout << done.dump() << "\n";
  return kOk;
}

int Keygen(const std::string& keyPath) {
  const auto files = hybrid_publish::GenerateKey(keyPath);
  std::cout << nlohmann::json{{"key", files.privateKey},
                              {"public_key_file", files.publicKey},
                              {"public_key", files.publicKeyHex}}
                   .dump()
            << "\n";
  return kOk;
}

int Sign(const std::string& keyPath, const std::vector<std::string>& files) {
  for (const auto& file : files) {
    if (!fs::is_regular_file(file)) throw PublishError(hybrid_publish::kExitIo, "cannot read " + file + ": not a file");
  }
  std::cout << nlohmann::json(hybrid_publish::SignFiles(keyPath, files)).dump() << "\n";
  return kOk;
}

int VerifyPublishedTree(const std::string& tree, const std::string& publicKey) {
  const hybrid_publish::TreeReport report = hybrid_publish::VerifyTree(tree, publicKey);
  for (const auto& p : report.problems) std::cerr << "hybrid-publish: " << p << "\n";
  std::cout << nlohmann::json{{"tree", tree},
                              {"versions", report.versions},
                              {"files", report.files},
                              {"digests", report.digests},
                              {"signatures", publicKey.empty() ? nlohmann::json("not checked (no --public-key)")
                                                               : nlohmann::json(report.signatures)},
                              {"problems", report.problems}}
                   .dump()
            << "\n";
  return report.problems.empty() ? kOk : hybrid_publish::kExitBadSignature;
}

int Verify(const std::string& publicKey, const std::vector<std::string>& paths) {
  if (paths.size() == 1 && hybrid_publish::IsPublishedTree(paths.front()))
    return VerifyPublishedTree(paths.front(), publicKey);
  if (publicKey.empty()) {
    return Usage("verify: " + paths.front() +
                 " is no published tree (no VersionList.txt); give --public-key to check the signatures of files");
  }
  std::vector<std::string> problems;
  std::size_t checked = 0;
  auto check = [&](const std::string& file, const std::string& sig) {
    if (!fs::is_regular_file(file)) {
      problems.push_back(sig + " has no file " + file + " beside it");
    } else if (!fs::is_regular_file(sig)) {
      problems.push_back(file + " has no signature " + sig);
    } else {
      ++checked;
      if (!hybrid_publish::VerifyFile(publicKey, file, sig)) problems.push_back(file + ": bad signature");
    }
  };
  for (const std::string& path : paths) {
    if (fs::is_directory(path)) {
      std::error_code ec;
      std::vector<fs::path> sigs;
      for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".sig" && !it->is_directory()) sigs.push_back(it->path());
      if (ec) throw PublishError(hybrid_publish::kExitIo, "cannot read the folder " + path + ": " + ec.message());
      std::sort(sigs.begin(), sigs.end());
      for (const auto& sig : sigs) {
        fs::path file = sig;
        file.replace_extension();
        check(file.string(), sig.string());
      }
    } else {
      check(path, path + ".sig");
    }
  }
  for (const auto& p : problems) std::cerr << "hybrid-publish: " << p << "\n";
  std::cout << nlohmann::json{{"checked", checked}, {"problems", problems}}.dump() << "\n";
  return problems.empty() ? kOk : hybrid_publish::kExitBadSignature;
}

}  // namespace

int main(int argc, char** argv) {
  cli_conventions::WatchInterrupts("hybrid-publish", [] { hybrid::diff::RemovePendingFiles(); });

  CLI::App app{
      "Release engineering of resource updates: version diffs, server trees, packaged files, server version "
      "files, Ed25519 keys and signatures, checks of a published tree."};
  app.footer(kExitCodes);
  app.set_version_flag("--version", std::string("hybrid-publish ") + HYBRID_VERSION);
  app.require_subcommand(1);

  std::string oldDir, newDir, outDir, version, mapFile;
  auto* diff =
      app.add_subcommand("diff", "compare two builds' resource folders into an update list and a version folder");
  diff->add_option("--old", oldDir, "resource folder of the previous build (required)")
      ->required()
      ->check(CLI::ExistingDirectory);
  diff->add_option("--new", newDir, "resource folder of the new build (required)")
      ->required()
      ->check(CLI::ExistingDirectory);
  diff->add_option("--out", outDir,
                   "output folder, made when missing; Version/V.txt, V/ and CheckList.txt are "
                   "written there (required)")
      ->required();
  diff->add_option("--version", version,
                   "the new version's name, e.g. 1.0.1: names the update list and the folder "
                   "(required)")
      ->required();
  diff->add_option("--checklist-map", mapFile,
                   "UTF-8 file of \"path<TAB>name\" lines naming paths in CheckList.txt "
                   "(default: none, the paths themselves)")
      ->check(CLI::ExistingFile);
  diff->footer("Exit codes: 0 done, 2 bad usage, 3 a file could not be read or written, 4 the input was refused.\n");

  std::string table;
  auto* batch = app.add_subcommand("batch", "run the comparisons of a comparison table in order");
  batch
      ->add_option("TABLE", table,
                   "tab-separated table with the columns OldVersionDir, NewVersionDir, PackageName, "
                   "ExportDir, TargetVersion; relative folders are taken from the working folder")
      ->required();
  batch->footer(
      "Exit codes: 0 done, 2 bad usage, 3 a file could not be read or written, 4 the input was refused "
      "(the later comparisons are not run).\n");

  hybrid_publish::ReleaseOptions releaseOptions;
  auto* release = app.add_subcommand(
      "release", "make or extend a resource server tree from full builds, one folder per version");
  release
      ->add_option("--builds", releaseOptions.builds,
                   "folder of full resource builds, one folder per version named by it (1.0.0, 1.0.1, ...); the "
                   "oldest is the base the package carries (required)")
      ->required()
      ->check(CLI::ExistingDirectory);
  release
      ->add_option("--out", releaseOptions.out,
                   "the resource server tree (the address [ResVer] names), made when missing; an existing tree "
                   "gains only the builds newer than its newest version (required)")
      ->required();
  release->add_flag("--zip", releaseOptions.zip,
                    "also write one archive per version, ab_ad/Res/V.zip (default: off, file by file only)");
  release->add_option("--key", releaseOptions.key,
                      "private key made by keygen, owner-only: signs the hot-code files of every released version "
                      "(default: none, unsigned)");
  release->footer(
      "Exit codes: 0 done, 2 bad usage, 3 a file could not be read or written, 4 the input was refused "
      "(a folder not named by a version, a link out of a build, a tree without the build of its newest "
      "version, a key file others can read).\n");

  hybrid_publish::PackageOptions packageOptions;
  auto* package = app.add_subcommand("package", "the packaged files of an installation package from one full build");
  package->add_option("--build", packageOptions.build, "the full build: the content of the local resource tree (required)")
      ->required()
      ->check(CLI::ExistingDirectory);
  package->add_option("--version", packageOptions.version, "the build's resource version, e.g. 1.0.0 (required)")
      ->required();
  package
      ->add_option("--out", packageOptions.out,
                   "the packaged-files folder, made when missing: ab_ad.zip, StreamVersion.txt, ABH/, MAB/, "
                   "GameTexture/ (required)")
      ->required();
  package->add_option("--key", packageOptions.key,
                      "private key made by keygen, owner-only: signs the hot-code files (default: none, unsigned)");
  package->footer(
      "Exit codes: 0 done, 2 bad usage, 3 a file could not be read or written, 4 the input was refused (a link "
      "out of the build, an output folder inside it, a key file others can read).\n");

  hybrid_publish::ServerIniOptions iniOptions;
  std::vector<std::string> iniValues;
  auto* serverini = app.add_subcommand(
      "serverini", "Update.ini and Notice.ini (UTF-16 LE) below TREE/ab_ad/qzthy/ from a UTF-8 template");
  serverini
      ->add_option("--template", iniOptions.templateFile,
                   "UTF-8 template: each file begins with a line \"==> NAME <==\" (Update.ini, Notice.ini, "
                   "Update_en.ini, ...) (required)")
      ->required()
      ->check(CLI::ExistingFile);
  serverini->add_option("--out", iniOptions.out, "the tree; the files go to TREE/ab_ad/qzthy/ (required)")->required();
  serverini->add_option("--set", iniValues, "KEY=VALUE: replaces ${KEY} in the template (default: none)");
  serverini->footer(
      "Exit codes: 0 done, 2 bad usage, 3 a file could not be read or written, 4 the template has problems "
      "(listed; nothing written).\n");

  std::string textSource, textTarget;
  bool textTable = false;
  auto* text = app.add_subcommand(
      "text", "a UTF-8 text as a table or configuration file of the data folder (UTF-16 LE with mark, CR LF)");
  text->add_option("--src", textSource, "UTF-8 source text (required)")->required()->check(CLI::ExistingFile);
  text->add_option("--out", textTarget, "the file to write, replaced when it exists (required)")->required();
  text->add_flag("--table", textTable,
                 "check that it reads as a table file: unique column names and, under an \"ID\" column, a "
                 "numeric id once per record (default: off)");
  text->footer(
      "Exit codes: 0 done, 2 bad usage, 3 a file could not be read or written, 4 the text has problems "
      "(listed; nothing written).\n");

  std::string keyPath;
  auto* keygen = app.add_subcommand("keygen", "make an Ed25519 signing key (KEY, owner-only) and KEY.pub");
  keygen->add_option("--out", keyPath, "the new private key file; never replaced (required)")->required();
  keygen->footer("Exit codes: 0 done, 2 bad usage, 3 the key could not be written, 4 KEY already exists.\n");

  std::vector<std::string> files;
  auto* sign = app.add_subcommand("sign", "write FILE.sig, the detached signature of each file's stored bytes");
  sign->add_option("--key", keyPath, "private key made by keygen, readable by its owner only (required)")->required();
  sign->add_option("FILE", files, "files to sign (at least one)")->required();
  sign->footer("Exit codes: 0 done, 2 bad usage, 3 a file could not be read or written, 4 the key was refused.\n");

  std::string publicKey;
  auto* verify = app.add_subcommand(
      "verify", "check a published tree whole, or the signatures of files or of every signed file below folders");
  verify
      ->add_option("--public-key", publicKey,
                   "public key (KEY.pub from keygen); needed for files and folders, optional for a tree "
                   "(default: none, a tree's signatures are not checked)")
      ->check(CLI::ExistingFile);
  verify
      ->add_option("PATH", files,
                   "a published tree (a folder with VersionList.txt: listed sizes, files, lengths, archives, "
                   "digests and, with --public-key, signatures), or files (FILE.sig must verify) or folders "
                   "(every *.sig must verify and have its file)")
      ->required()
      ->check(CLI::ExistingPath);
  verify->footer(
      "Exit codes: 0 everything checks out, 2 bad usage, 3 a file could not be read, 4 not a public "
      "key, 5 a problem was found (listed: a missing file, a wrong size, a digest mismatch, a missing or bad "
      "signature).\n");

  if (argc > 1 && argv[1][0] != '-') {
    const std::string command = argv[1];
    bool known = false;
    for (const auto* sub : app.get_subcommands({})) known = known || sub->get_name() == command;
    if (!known) {
      return Usage("unknown command \"" + command + "\" (diff, batch, release, package, serverini, text, keygen, sign or verify)");
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::string reason = e.what();
    for (char& c : reason)
      if (c == '\n') c = ' ';
    return Usage(reason);
  }
  if (*diff && !IsPlainName(version)) {
    return Usage("diff: --version \"" + version +
                 "\" must be a plain name (no \"/\", \"\\\", \".\" or \"..\"): it "
                 "names a folder and a file inside --out");
  }

  if (*package && !hybrid_publish::IsVersionName(packageOptions.version)) {
    return Usage("package: --version \"" + packageOptions.version + "\" is not a version (e.g. 1.0.0)");
  }
  for (const std::string& value : iniValues) {
    const auto eq = value.find('=');
    if (eq == std::string::npos || eq == 0) return Usage("serverini: --set \"" + value + "\" is not KEY=VALUE");
    iniOptions.values[value.substr(0, eq)] = value.substr(eq + 1);
  }

  // The layer's log lines are not for the user: the tool says itself what
  // went wrong.
  host::Debug::SetConsoleEnabled(false);
  int code = kOk;
  try {
    if (*diff) code = Diff(oldDir, newDir, outDir, version, mapFile);
    if (*batch) code = Batch(table);
    if (*text) {
      const auto problems = hybrid_publish::WriteDataText(textSource, textTarget, textTable);
      for (const auto& p : problems) std::cerr << "hybrid-publish: " << p << "\n";
      code = problems.empty() ? kOk : hybrid_publish::kExitRefused;
    }
    if (*package) {
      std::cout << hybrid_publish::Package(packageOptions).dump() << "\n";
      code = kOk;
    }
    if (*serverini) {
      const auto result = hybrid_publish::WriteServerIni(iniOptions);
      for (const auto& p : result.problems) std::cerr << "hybrid-publish: " << p << "\n";
      std::cout << nlohmann::json{{"files", result.summary}, {"problems", result.problems}}.dump() << "\n";
      code = result.problems.empty() ? kOk : hybrid_publish::kExitRefused;
    }
    if (*release) {
      std::cout << hybrid_publish::Release(releaseOptions).dump() << "\n";
      code = kOk;
    }
    if (*keygen) code = Keygen(keyPath);
    if (*sign) code = Sign(keyPath, files);
    if (*verify) code = Verify(publicKey, files);
  } catch (const PublishError& e) {
    std::cerr << "hybrid-publish: " << e.what() << "\n";
    code = e.code;
  }
  std::fflush(stdout);
  return code;
}
