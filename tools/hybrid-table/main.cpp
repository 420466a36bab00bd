// hybrid-table: the table files on the command line.
//
//   hybrid-table dump FILE [--base] [--format json|tsv]
//       the columns and records of a table file (CTBLLoader, or
//       CTBLLoader_Base with --base); JSON: {"columns": [...], "records": [[...], ...]}
//   hybrid-table get FILE --id N --col NAME [--base]
//       the string lookup of column NAME on the record with id N; exit 1
//       when the lookup fails
//   hybrid-table brief SOURCE --id-col NAME [--lev-col NAME] [--behavior] --persistent DIR
//       builds and saves the brief of a source table; prints the file written
//   hybrid-table convert FILE --data DIR --persistent DIR
//       writes the converted local copy of a file inside DIR/Resources/
//   hybrid-table merge [FILE...] [--out PATH] --data DIR [--persistent DIR]
//       builds the merged special-configuration file
//   hybrid-table localver get PATH | localver set PATH VERSION
//       reads or writes the local resource-version file
//
// Files are read as the layer reads them: a table file (dump, get, convert,
// merge) as the resource loader does, by its byte-order mark (UTF-16 little-
// or big-endian, UTF-8) and as UTF-8 without one; a brief's source as
// UTF-16 little-endian with the mark FF FE, since the brief records byte
// offsets into it; a local version file as scrambled UTF-8. Input that does
// not decode is refused with the encoding that was expected.
//
// Folders (as for the player): --data the data directory (Resources/ and
// settings.json), --packaged the packaged files, --persistent the persistent
// data folder (its ab_ad/ is the local resource tree where briefs, converted
// copies and the merged file are written), --cache the temporary cache (the
// daily log Log/<year>-<month>-<day>/Log.txt); --settings the deployment
// settings file. Each must exist. A folder not given is a private temporary
// folder, removed on every exit (Ctrl-C included); the tool writes nowhere
// else. A subcommand that writes into a folder needs it named.
//
// Exit codes: 0 done, 1 lookup failed or nothing produced, 2 bad usage,
// 3 a file could not be read or written, 4 the input is not a valid table
// (or does not decode, or a check of the operation failed), 130 interrupted.
#include <CLI/CLI.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "hybrid/foundation/utils/version_max.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/tables/brief/table_tool_ops.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "hybrid/tables/loader/tbl_loader_base.h"
#include "tools/common/interrupts.h"

namespace {

namespace fs = std::filesystem;

constexpr int kOk = 0;
constexpr int kNotFound = 1;
constexpr int kUsage = 2;
constexpr int kIo = 3;
constexpr int kBadInput = 4;

constexpr const char* kExitCodes =
    "Exit codes: 0 done, 1 lookup failed or nothing produced, 2 bad usage, 3 a file could not be read or "
    "written, 4 the input is not a valid table (or does not decode, or a check failed), 130 interrupted.\n";

// An error with the exit code it ends the program with.
struct ToolError : std::runtime_error {
  ToolError(int c, const std::string& what) : std::runtime_error(what), code(c) {}
  int code;
};

// ---- The private temporary folder -------------------------------------------

// Made on first use below the system's temporary folder, removed at exit
// and on SIGINT, SIGTERM and SIGHUP (which a thread of its own waits for,
// so that the removal does not run inside a signal handler).
class PrivateFolder {
 public:
  static PrivateFolder& Inst() {
    static PrivateFolder inst;
    return inst;
  }
  std::string Sub(const std::string& name) {
    if (root_.empty()) {
      std::string pattern = (fs::temp_directory_path() / "hybrid-table-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) {
        throw ToolError(kIo, "cannot make a temporary folder in " + fs::temp_directory_path().string() + ": " +
                                 std::strerror(errno));
      }
      root_ = pattern;
    }
    const fs::path p = fs::path(root_) / name;
    fs::create_directories(p);
    return p.generic_string();
  }
  void Remove() {
    if (root_.empty()) return;
    std::error_code ec;
    fs::remove_all(root_, ec);
    root_.clear();
  }

 private:
  std::string root_;
};

// ---- Reading files as the layer does ----------------------------------------

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::optional<std::vector<std::uint8_t>> bytes;
  try {
    if (fs::is_directory(path)) throw std::runtime_error("it is a folder");
    bytes = hybrid::XTFile::ReadFileBin(path);
  } catch (const std::exception& e) {
    throw ToolError(kIo, "cannot read " + path + ": " + e.what());
  }
  if (!bytes) throw ToolError(kIo, "cannot read " + path + ": no such file");
  return *bytes;
}

const char* EncodingName(hybrid::TextEncoding e) {
  switch (e) {
    case hybrid::TextEncoding::Ascii: return "ASCII";
    case hybrid::TextEncoding::Utf8: return "UTF-8";
    case hybrid::TextEncoding::Utf16LE: return "UTF-16 little-endian";
    case hybrid::TextEncoding::Utf16BE: return "UTF-16 big-endian";
    case hybrid::TextEncoding::Utf32LE: return "UTF-32 little-endian";
    case hybrid::TextEncoding::Utf32BE: return "UTF-32 big-endian";
  }
  return "?";
}

constexpr const char* kTableEncoding =
    "table files are UTF-16 little-endian text starting with the byte-order mark FF FE (UTF-8 is read too)";

// A table file's text as the layer's resource loader reads it: the
// encoding its byte-order mark names, UTF-8 without one. Refused when the
// bytes do not decode.
std::string DecodeTableFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const hybrid::ByteView all(bytes.data(), bytes.size());
  hybrid::TextEncoding encoding = hybrid::TextEncoding::Utf8;
  hybrid::ByteView body = all;
  const auto mark = hybrid::DetectByteOrderMark(all);
  if (mark) {
    encoding = mark->encoding;
    body = all.subspan(mark->length);
  } else if (std::find(bytes.begin(), bytes.end(), std::uint8_t{0}) != bytes.end()) {
    throw ToolError(kBadInput, path + ": looks like UTF-16 without a byte-order mark, which the layer reads as UTF-8; " +
                                   kTableEncoding);
  }
  if (!hybrid::IsWellFormedText(body, encoding)) {
    throw ToolError(kBadInput, path + (mark ? std::string(": not valid ") + EncodingName(encoding) +
                                                  " text after its byte-order mark; "
                                            : std::string(": not UTF-8 and without a byte-order mark; ")) +
                                   kTableEncoding);
  }
  std::string text = hybrid::DecodeText(body, encoding);
  if (text.find('\0') != std::string::npos) {
    throw ToolError(kBadInput, path + ": holds NUL characters, so it is not " + EncodingName(encoding) +
                                   " text; " + kTableEncoding);
  }
  return text;
}

// A brief's source: UTF-16 little-endian with its mark, since the brief
// stores byte offsets into the file.
void CheckBriefSource(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  constexpr const char* kExpected = "a brief is built from UTF-16 little-endian text starting with FF FE";
  const hybrid::ByteView all(bytes.data(), bytes.size());
  const auto mark = hybrid::DetectByteOrderMark(all, false);
  if (!mark || mark->encoding != hybrid::TextEncoding::Utf16LE) {
    const std::string found = mark ? std::string("it is ") + EncodingName(mark->encoding) + " text"
                                   : std::string("it has no byte-order mark");
    throw ToolError(kBadInput, path + ": " + kExpected + "; " + found);
  }
  if (!hybrid::IsWellFormedText(all.subspan(mark->length), hybrid::TextEncoding::Utf16LE)) {
    throw ToolError(kBadInput, path + ": not valid UTF-16 little-endian text after its byte-order mark; " + kExpected);
  }
}

// The title rules of the full loader, checked before the parse so that a
// bad table gets a reason a user can act on.
std::vector<std::string> TitleColumns(const std::string& path, const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.empty() || line.starts_with("//") || line.starts_with('\t')) continue;
    std::vector<std::string> columns;
    std::set<std::string> seen;
    for (std::size_t p = 0; p <= line.size();) {
      const std::size_t tab = std::min(line.find('\t', p), line.size());
      std::string name(line.substr(p, tab - p));
      p = tab + 1;
      if (name.rfind("\xEF\xBB\xBF", 0) == 0) name.erase(0, 3);
      if (name.empty()) continue;
      if (!seen.insert(name).second) {
        throw ToolError(kBadInput, path + ": not a valid table: the column \"" + name + "\" is named twice");
      }
      columns.push_back(std::move(name));
    }
    if (columns.empty()) throw ToolError(kBadInput, path + ": not a valid table: the title line names no column");
    return columns;
  }
  throw ToolError(kBadInput, path + ": not a valid table: no title line (every line is empty, a comment or "
                                    "starts with a tab)");
}

std::string ColumnList(const std::vector<std::string>& columns) {
  std::string out;
  for (const auto& c : columns) out += (out.empty() ? "" : ", ") + c;
  return out;
}

// The reason of a layer error, without source paths or internal texts.
std::string ReasonOf(const std::exception& e) {
  if (const auto* check = dynamic_cast<const hybrid::CheckError*>(&e)) {
    return check->reason().empty() ? std::string("a check of the operation failed") : check->reason();
  }
  return e.what();
}

struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> records;
};

template <class Loader>
Table Collect(const Loader& load) {
  Table t;
  for (const auto& [name, index] : load.GetEnumerator_ColName2ColIdx()) t.columns.push_back(name);
  for (int i = 0; i < load.GetLineCount(); ++i) {
    auto line = load.GetLineByIndex(i);
    t.records.push_back(line ? line->vCells : std::vector<std::string>{});
  }
  return t;
}

// Runs a table parse, turning the loaders' structural errors into kBadInput.
template <class Fn>
auto Parsing(const std::string& path, Fn&& fn) {
  try {
    return fn();
  } catch (const ToolError&) {
    throw;
  } catch (const std::exception& e) {
    throw ToolError(kBadInput, path + ": not a valid table: " + ReasonOf(e));
  }
}

int Dump(const std::string& path, bool base, const std::string& format) {
  const std::string text = DecodeTableFile(path, ReadBytes(path));
  if (!base) TitleColumns(path, text);
  const Table t = Parsing(path, [&] {
    if (base) {
      hybrid::CTBLLoader_Base load;
      load.LoadFromData(text);
      return Collect(load);
    }
    hybrid::CTBLLoader load;
    load.LoadFromData(text);
    return Collect(load);
  });
  std::string out;
  if (format == "tsv") {
    auto line = [&](const std::vector<std::string>& cells) {
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) out += '\t';
        out += cells[i];
      }
      out += '\n';
    };
    line(t.columns);
    for (const auto& r : t.records) line(r);
  } else {
    nlohmann::ordered_json doc;
    doc["columns"] = t.columns;
    doc["records"] = nlohmann::ordered_json::array();
    for (const auto& r : t.records) doc["records"].push_back(r);
    out = doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kOk;
}

template <class Loader>
int Lookup(Loader& load, const std::string& path, const std::string& text, int id, const std::string& column,
           bool companions) {
  Parsing(path, [&] {
    load.LoadFromData(text);
    load.BuildIDLineMap(0);
    return 0;
  });
  std::vector<std::string> columns;
  for (const auto& [name, index] : load.GetEnumerator_ColName2ColIdx()) columns.push_back(name);
  const bool known = std::find(columns.begin(), columns.end(), column) != columns.end() ||
                     (companions && std::find(columns.begin(), columns.end(), column + "_StringID") != columns.end());
  if (!known) {
    std::cerr << "hybrid-table: " << path << " has no column \"" << column << "\" (columns: " << ColumnList(columns)
              << ")\n";
    return kNotFound;
  }
  if (!load.GoToLineByID(id)) {
    std::cerr << "hybrid-table: " << path << " has no record with id " << id << "\n";
    return kNotFound;
  }
  std::string value;
  const bool found = Parsing(path, [&] { return load.GetStringByName(column, value); });
  if (!found) {
    std::cerr << "hybrid-table: the cell of column \"" << column << "\" on record " << id << " is empty"
              << (companions ? " (or only a comment)" : "") << "\n";
    return kNotFound;
  }
  std::cout << value << "\n";
  return kOk;
}

int Get(const std::string& path, int id, const std::string& column, bool base) {
  const std::string text = DecodeTableFile(path, ReadBytes(path));
  if (!base) TitleColumns(path, text);
  if (base) {
    hybrid::CTBLLoader_Base load;
    return Lookup(load, path, text, id, column, false);
  }
  hybrid::CTBLLoader load;
  return Lookup(load, path, text, id, column, true);
}

// ---- Deployment subcommands -------------------------------------------------

struct Deployment {
  std::string data, packaged, persistent, cache, settings;

  void Add(CLI::App* cmd, const char* persistentRole) {
    cmd->add_option("--data", data, "data directory: Resources/ and settings.json (default: an empty temporary folder)")
        ->check(CLI::ExistingDirectory);
    cmd->add_option("--packaged", packaged, "packaged-files folder (default: an empty temporary folder)")
        ->check(CLI::ExistingDirectory);
    cmd->add_option("--persistent", persistent,
                    std::string("persistent data folder; its ab_ad/ is the local resource tree") + persistentRole)
        ->check(CLI::ExistingDirectory);
    cmd->add_option("--cache", cache,
                    "temporary cache folder: the daily log Log/<date>/Log.txt (default: a temporary folder)")
        ->check(CLI::ExistingDirectory);
    cmd->add_option("--settings", settings, "deployment settings file (default: <data>/settings.json when present)")
        ->check(CLI::ExistingFile);
  }
  // Configures the application folders: the named ones, the private
  // temporary folder for the others.
  void Configure() const {
    host::AppSettings s;
    PrivateFolder& temp = PrivateFolder::Inst();
    s.dataPath = data.empty() ? temp.Sub("data") : data;
    s.streamingAssetsPath = packaged.empty() ? temp.Sub("packaged") : packaged;
    s.persistentDataPath = persistent.empty() ? temp.Sub("persistent") : persistent;
    s.temporaryCachePath = cache.empty() ? temp.Sub("cache") : cache;
    try {
      host::Application::Configure(s);
    } catch (const std::exception& e) {
      throw ToolError(kIo, std::string("cannot prepare the deployment folders: ") + e.what());
    }
    if (!settings.empty()) {
      std::string error;
      if (!hybrid::DeploymentSettings::LoadFile(settings, &error)) throw ToolError(kIo, error);
    }
  }
};

// Runs a deployment operation, mapping its errors to exit codes.
template <class Fn>
int Operation(Fn&& fn) {
  try {
    return fn();
  } catch (const ToolError&) {
    throw;
  } catch (const hybrid::CheckError& e) {
    throw ToolError(kBadInput, ReasonOf(e));
  } catch (const std::logic_error& e) {
    throw ToolError(kBadInput, e.what());
  } catch (const std::exception& e) {
    throw ToolError(kIo, e.what());
  }
}

bool IsInside(const std::string& file, const std::string& folder) {
  const fs::path f = fs::weakly_canonical(fs::absolute(file));
  const fs::path d = fs::weakly_canonical(fs::absolute(folder));
  auto [end, it] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
  return end == d.end();
}

int Brief(const std::string& source, const std::string& idCol, const std::string& levCol, bool behavior) {
  const std::vector<std::uint8_t> bytes = ReadBytes(source);
  CheckBriefSource(source, bytes);
  const std::vector<std::string> columns = TitleColumns(source, DecodeTableFile(source, bytes));
  for (const std::string* c : {&idCol, &levCol}) {
    if (!c->empty() && std::find(columns.begin(), columns.end(), *c) == columns.end()) {
      throw ToolError(kBadInput, source + " has no column \"" + *c + "\" (columns: " + ColumnList(columns) + ")");
    }
  }
  std::cout << hybrid::table_tool::BuildBrief(source, idCol, levCol, behavior) << "\n";
  return kOk;
}

int Convert(const std::string& file, const Deployment& dep) {
  const std::string resources = (fs::path(dep.data) / "Resources").generic_string();
  if (!IsInside(file, resources)) {
    std::cerr << "hybrid-table: " << file << " is not inside " << resources
              << "/: only files of the data directory's resources are converted\n";
    return kNotFound;
  }
  const std::vector<std::uint8_t> bytes = ReadBytes(file);
  if (!hybrid::CFileMiddle::IsTBLBin(fs::path(file).generic_string())) DecodeTableFile(file, bytes);
  auto out = hybrid::table_tool::ConvertResourceFile(file);
  if (!out) {
    std::cerr << "hybrid-table: " << file << " was not converted\n";
    return kNotFound;
  }
  std::cout << *out << "\n";
  return kOk;
}

int LocalVersionGet(const std::string& path) {
  std::string version;
  try {
    version = hybrid::table_tool::LocalVersionGet(path);
  } catch (const hybrid::CheckError&) {
    version.clear();
  }
  if (!hybrid::ParseVersionText(version).version) {
    throw ToolError(kBadInput, path + ": not a local version file (the layer writes \"abcdef\", a line end, "
                                      "\"version:\" and the version as scrambled UTF-8)");
  }
  std::cout << version << "\n";
  return kOk;
}

int LocalVersionSet(const std::string& path, const std::string& version) {
  hybrid::table_tool::LocalVersionSet(path, version);
  return kOk;
}

int Usage(const std::string& reason) {
  std::cerr << "hybrid-table: " << reason << " (see hybrid-table --help)\n";
  return kUsage;
}

int Finish(int code) {
  std::fflush(stdout);
  hybrid::XFileThread::Inst().Flush();
  PrivateFolder::Inst().Remove();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  cli_conventions::WatchInterrupts("hybrid-table", [] { PrivateFolder::Inst().Remove(); });

  CLI::App app{"Table files: dump, look up, build briefs, convert, merge, local version."};
  app.footer(kExitCodes);
  app.set_version_flag("--version", std::string("hybrid-table ") + HYBRID_VERSION);
  app.require_subcommand(1);

  std::string file;
  bool base = false;
  std::string format = "json";
  auto* dump = app.add_subcommand("dump", "print the columns and records of a table file (data on stdout)");
  dump->add_option("FILE", file, "table file (UTF-16 LE with FF FE, UTF-16 BE with FE FF, or UTF-8)")->required();
  dump->add_flag("--base", base, "read with the base loader CTBLLoader_Base (default: the full loader CTBLLoader)");
  dump->add_option("--format", format, "json or tsv (default: json)")->check(CLI::IsMember({"json", "tsv"}));
  dump->footer("Exit codes: 0 done, 2 bad usage, 3 the file cannot be read, 4 not a valid table or not decodable.\n");

  int id = 0;
  std::string column;
  auto* get = app.add_subcommand("get", "print one cell through the string lookup");
  get->add_option("FILE", file, "table file (as for dump)")->required();
  get->add_option("--id", id, "record id, column 0 (required)")->required();
  get->add_option("--col", column, "column name (required)")->required();
  get->add_flag("--base", base, "read with the base loader: whole cells, no comment cut, no _StringID columns");
  get->footer(
      "Exit codes: 0 done, 1 no such column or record, or an empty cell, 2 bad usage, 3 the file cannot be read, "
      "4 not a valid table or not decodable.\n");

  Deployment dep;
  std::string idCol, levCol;
  bool behavior = false;
  auto* brief = app.add_subcommand("brief", "build and save the brief of a source table");
  brief->add_option("SOURCE", file, "source table: UTF-16 little-endian with FF FE")->required();
  brief->add_option("--id-col", idCol, "id column (required)")->required();
  brief->add_option("--lev-col", levCol, "level column (default: none)");
  brief->add_flag("--behavior", behavior, "ids like 10E1, levels counted per id (default: off)");
  dep.Add(brief, " where the brief is saved (required)");
  brief->footer(
      "Exit codes: 0 done, 2 bad usage, 3 a file cannot be read or written, 4 not a valid table, not UTF-16 LE "
      "with FF FE, or a check of the brief failed.\n");

  auto* convert = app.add_subcommand("convert", "write the converted local copy of a resource file");
  convert->add_option("FILE", file, "file inside <data>/Resources/")->required();
  dep.Add(convert, " where the copy is written (required)");
  convert->footer(
      "Exit codes: 0 done, 1 not converted (outside <data>/Resources/), 2 bad usage (--data and --persistent are "
      "required), 3 a file cannot be read or written, 4 not decodable.\n");

  std::vector<std::string> files;
  std::string outPath;
  auto* merge = app.add_subcommand("merge", "build the merged special-configuration file");
  merge->add_option("FILE", files, "files to merge (default: every special configuration file below <data>/Resources/)");
  merge->add_option("--out", outPath, "output file (default: the layer's merged-file path in the persistent folder)");
  dep.Add(merge, " where the merged file goes without --out (required then)");
  merge->footer(
      "Exit codes: 0 done, 1 nothing to merge, 2 bad usage (--data is required, --persistent without --out), "
      "3 a file cannot be read or written (a named file is missing: nothing is written), 4 a check failed or a "
      "file does not decode.\n");

  std::string version;
  auto* localver = app.add_subcommand("localver", "read or write the local resource-version file");
  localver->require_subcommand(1);
  auto* lvGet = localver->add_subcommand("get", "print the version (0.0.0 when the file does not exist)");
  lvGet->add_option("PATH", file, "local version file")->required();
  auto* lvSet = localver->add_subcommand("set", "write the version (atomically)");
  lvSet->add_option("PATH", file, "local version file")->required();
  lvSet->add_option("VERSION", version, "two to four numbers separated by \".\"")->required();
  lvGet->fallthrough();  // the deployment options belong to "localver"
  lvSet->fallthrough();
  dep.Add(localver, " (default: a temporary folder)");
  const char* const lvCodes =
      "Exit codes: 0 done, 2 bad usage (VERSION is not a version), 3 the file cannot be read or written, 4 not a "
      "local version file.\n";
  localver->footer(lvCodes);
  lvGet->footer(lvCodes);
  lvSet->footer(lvCodes);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    return Usage(e.what());
  }
  if (*brief && dep.persistent.empty()) return Usage("brief: --persistent is required: the brief is saved there");
  if (*convert && (dep.data.empty() || dep.persistent.empty())) {
    return Usage("convert: --data and --persistent are required: the file lies in <data>/Resources/ and its copy "
                 "is written below <persistent>/ab_ad/");
  }
  if (*merge && dep.data.empty()) return Usage("merge: --data is required: the files are read from <data>/Resources/");
  if (*merge && outPath.empty() && dep.persistent.empty()) {
    return Usage("merge: give --out PATH or --persistent DIR: the merged file is written there");
  }
  if (*lvSet && !hybrid::ParseVersionText(version).version) {
    return Usage("localver set: not a version: \"" + version + "\" (two to four numbers separated by \".\")");
  }

  // The layer's log lines go to the daily log in the cache folder; the tool
  // says itself what went wrong.
  host::Debug::SetConsoleEnabled(false);
  int code = kOk;
  try {
    dep.Configure();
    if (*dump) {
      code = Dump(file, base, format);
    } else if (*get) {
      code = Get(file, id, column, base);
    } else {
      code = Operation([&] {
        if (*brief) return Brief(file, idCol, levCol, behavior);
        if (*convert) return Convert(file, dep);
        if (*merge) {
          for (const auto& f : files.empty() ? hybrid::table_tool::ListSpecialConfigFiles() : files) {
            if (fs::is_regular_file(f) && !hybrid::CFileMiddle::IsTBLBin(fs::path(f).generic_string())) {
              DecodeTableFile(f, ReadBytes(f));
            }
          }
          auto r = hybrid::table_tool::MergeSpecialConfig(files, outPath);
          for (const auto& m : r.missing) std::cerr << "hybrid-table: missing " << m << "\n";
          if (!r.missing.empty()) return kIo;  // nothing written
          if (!r.written) {
            std::cerr << "hybrid-table: nothing to merge\n";
            return kNotFound;
          }
          std::cout << r.entries << "\n";
          return kOk;
        }
        if (*lvGet) return LocalVersionGet(file);
        return LocalVersionSet(file, version);
      });
    }
  } catch (const ToolError& e) {
    std::cerr << "hybrid-table: " << e.what() << "\n";
    code = e.code;
  }
  return Finish(code);
}
