// hybrid-table: the table files on the command line.
//
//   hybrid-table dump FILE [--base] [--format json|tsv]
//       the columns and records of a UTF-16 table file, read through the
//       loaders' LoadFromMem (CTBLLoader, or CTBLLoader_Base with --base);
//       JSON: {"columns": [...], "records": [[...], ...]}
//   hybrid-table get FILE --id N --col NAME [--base]
//       the string lookup of column NAME on the record with id N; exit 1
//       when the lookup fails
//   hybrid-table brief SOURCE --id-col NAME [--lev-col NAME] [--behavior]
//       builds and saves the brief of a source table; prints the file written
//   hybrid-table convert FILE
//       writes the converted local copy of a file inside the resource folder
//   hybrid-table merge [FILE...] [--out PATH]
//       builds the merged special-configuration file
//   hybrid-table localver get PATH | localver set PATH VERSION
//       reads or writes the local resource-version file
//
// brief, convert, merge and localver work in a deployment: --data,
// --packaged, --persistent and --cache name its folders and --settings its
// settings file (default <data>/settings.json).
//
// Exit codes: 0 done, 1 lookup failed or nothing produced, 2 bad usage,
// 3 a file could not be read or written, 4 the input is not a valid table
// (or a check of the operation failed).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/tables/brief/table_tool_ops.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "hybrid/tables/loader/tbl_loader_base.h"

namespace {

constexpr int kOk = 0;
constexpr int kNotFound = 1;
constexpr int kUsage = 2;
constexpr int kIo = 3;
constexpr int kBadInput = 4;

// An error with the exit code it ends the program with.
struct ToolError : std::runtime_error {
  ToolError(int c, const std::string& what) : std::runtime_error(what), code(c) {}
  int code;
};

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::optional<std::vector<std::uint8_t>> bytes;
  try {
    if (std::filesystem::is_directory(path)) throw std::runtime_error("is a directory");
    bytes = hybrid::XTFile::ReadFileBin(path);
  } catch (const std::exception& e) {
    throw ToolError(kIo, "cannot read " + path + ": " + e.what());
  }
  if (!bytes) throw ToolError(kIo, "cannot read " + path + ": no such file");
  return *bytes;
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
  } catch (const hybrid::CheckError& e) {
    throw ToolError(kBadInput, path + ": not a valid table: " + e.what());
  } catch (const std::logic_error& e) {  // duplicate column, no title line
    throw ToolError(kBadInput, path + ": not a valid table: " + e.what());
  }
}

int Dump(const std::string& path, bool base, const std::string& format) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  const Table t = Parsing(path, [&] {
    if (base) {
      hybrid::CTBLLoader_Base load;
      load.LoadFromMem(bytes, false);
      return Collect(load);
    }
    hybrid::CTBLLoader load;
    load.LoadFromMem(bytes, false);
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

int Get(const std::string& path, int id, const std::string& column, bool base) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  std::string value;
  const bool found = Parsing(path, [&] {
    if (base) {
      hybrid::CTBLLoader_Base load;
      load.LoadFromMem(bytes, true);
      return load.GoToLineByID(id) && load.GetStringByName(column, value);
    }
    hybrid::CTBLLoader load;
    load.LoadFromMem(bytes, true);
    return load.GoToLineByID(id) && load.GetStringByName(column, value);
  });
  if (!found) return kNotFound;
  std::cout << value << "\n";
  return kOk;
}

struct Deployment {
  std::string data, packaged, persistent, cache, settings;

  void Add(CLI::App* cmd) {
    cmd->add_option("--data", data, "data folder (holds Resources/ and settings.json)");
    cmd->add_option("--packaged", packaged, "packaged-files folder");
    cmd->add_option("--persistent", persistent, "persistent data folder (holds the local resource tree)");
    cmd->add_option("--cache", cache, "temporary cache folder");
    cmd->add_option("--settings", settings, "deployment settings file");
  }
  void Configure() const {
    host::AppSettings s;
    if (!data.empty()) s.dataPath = data;
    if (!packaged.empty()) s.streamingAssetsPath = packaged;
    if (!persistent.empty()) s.persistentDataPath = persistent;
    if (!cache.empty()) s.temporaryCachePath = cache;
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
    throw ToolError(kBadInput, e.what());
  } catch (const std::logic_error& e) {
    throw ToolError(kBadInput, e.what());
  } catch (const std::exception& e) {
    throw ToolError(kIo, e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Log lines of the layer go to a folder of their own, not the working
  // directory (warnings also reach stderr).
  hybrid::LogSettings::SetLogRoot((std::filesystem::temp_directory_path() / "hybrid-table").generic_string() + "/");

  CLI::App app{"Table files: dump, look up, build briefs, convert, merge, local version"};
  app.require_subcommand(1);

  std::string file;
  bool base = false;
  std::string format = "json";
  auto* dump = app.add_subcommand("dump", "print the columns and records of a table file");
  dump->add_option("FILE", file, "UTF-16 table file")->required();
  dump->add_flag("--base", base, "read with the base loader");
  dump->add_option("--format", format, "json or tsv")->check(CLI::IsMember({"json", "tsv"}));

  int id = 0;
  std::string column;
  auto* get = app.add_subcommand("get", "print one cell through the string lookup");
  get->add_option("FILE", file, "UTF-16 table file")->required();
  get->add_option("--id", id, "record id (column 0)")->required();
  get->add_option("--col", column, "column name")->required();
  get->add_flag("--base", base, "read with the base loader");

  Deployment dep;
  std::string idCol, levCol;
  bool behavior = false;
  auto* brief = app.add_subcommand("brief", "build and save the brief of a source table");
  brief->add_option("SOURCE", file, "UTF-16 source table")->required();
  brief->add_option("--id-col", idCol, "id column")->required();
  brief->add_option("--lev-col", levCol, "level column");
  brief->add_flag("--behavior", behavior, "ids like 10E1, levels counted per id");
  dep.Add(brief);

  auto* convert = app.add_subcommand("convert", "write the converted local copy of a resource file");
  convert->add_option("FILE", file, "file inside the resource folder")->required();
  dep.Add(convert);

  std::vector<std::string> files;
  std::string outPath;
  auto* merge = app.add_subcommand("merge", "build the merged special-configuration file");
  merge->add_option("FILE", files, "files to merge (default: every special configuration file)");
  merge->add_option("--out", outPath, "output file (default: the layer's merged-file path)");
  dep.Add(merge);

  std::string version;
  auto* localver = app.add_subcommand("localver", "read or write the local resource-version file");
  localver->require_subcommand(1);
  auto* lvGet = localver->add_subcommand("get", "print the version");
  lvGet->add_option("PATH", file)->required();
  auto* lvSet = localver->add_subcommand("set", "write the version");
  lvSet->add_option("PATH", file)->required();
  lvSet->add_option("VERSION", version)->required();
  lvGet->fallthrough();  // the deployment options belong to "localver"
  lvSet->fallthrough();
  dep.Add(localver);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kOk : kUsage;
  }

  int code = kOk;
  try {
    if (*dump) {
      code = Dump(file, base, format);
    } else if (*get) {
      code = Get(file, id, column, base);
    } else {
      dep.Configure();
      code = Operation([&] {
        if (*brief) {
          std::cout << hybrid::table_tool::BuildBrief(file, idCol, levCol, behavior) << "\n";
          return kOk;
        }
        if (*convert) {
          auto out = hybrid::table_tool::ConvertResourceFile(file);
          if (!out) {
            std::cerr << "hybrid-table: " << file << " was not converted\n";
            return kNotFound;
          }
          std::cout << *out << "\n";
          return kOk;
        }
        if (*merge) {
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
        if (*lvGet) {
          std::cout << hybrid::table_tool::LocalVersionGet(file) << "\n";
          return kOk;
        }
        hybrid::table_tool::LocalVersionSet(file, version);
        return kOk;
      });
    }
  } catch (const ToolError& e) {
    std::cerr << "hybrid-table: " << e.what() << "\n";
    code = e.code;
  }
  std::fflush(stdout);
  hybrid::XFileThread::Inst().Flush();
  return code;
}
