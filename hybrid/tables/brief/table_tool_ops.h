// The operations behind the subcommands of the table tool (tools/hybrid-table):
// build and save a brief, write the converted local copy of a resource file,
// build the merged special-configuration file, and read or write the local
// resource-version file.
//
// They use the configured application folders (host::Application: the data
// folder with its Resources/, the persistent folder that holds the local
// resource tree) and the deployment settings (scrambling constant, digest
// suffix); the caller configures both first. Errors of the underlying
// operations (failed checks, unreadable files) reach the caller as
// exceptions; "not found" answers are results. Main thread (or no engine).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hybrid::table_tool {

// Builds the brief of a UTF-16 source table (idColumn names the id column;
// levelColumn the level column or empty; behaviorIds: ids like "10E1" with
// levels counted per id, CTBLLoader::BuildBriefDict_Behavior) and saves it;
// returns the record file written.
std::string BuildBrief(const std::string& sourcePath, const std::string& idColumn, const std::string& levelColumn,
                       bool behaviorIds);

// Writes the converted local copy of a file inside the data folder's
// Resources/; returns the copy's path, nullopt when the file is missing or
// outside the resource folder (with the layer's warning).
std::optional<std::string> ConvertResourceFile(const std::string& sourcePath);

// Every file below the resource folder that belongs in the merged file
// (XTAppPath::SpecailConfig of its path), sorted.
std::vector<std::string> ListSpecialConfigFiles();

struct MergeResult {
  bool written = false;
  int entries = 0;
  std::vector<std::string> missing;  // given files that do not exist
};
// Collects the given files (ListSpecialConfigFiles() when empty) and writes
// the merged file to outPath (XTAppPath::SpecailConfigPath() when empty).
// When a given file is missing nothing is written (written stays false).
MergeResult MergeSpecialConfig(const std::vector<std::string>& files, const std::string& outPath);

// The version in a local version file ("0.0.0" when it is missing); a file
// of fewer than two lines throws CheckError.
std::string LocalVersionGet(const std::string& path);
// Writes the local version file atomically.
void LocalVersionSet(const std::string& path, const std::string& version);

}  // namespace hybrid::table_tool
