// Internal pieces shared by the file middle layer's source files: path
// splitting as the layer's path rules use it, the resource reads, the merged
// file's lookup and the record-file name of a brief. Not for other callers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hybrid::file_middle_detail {

using Bytes = std::vector<std::uint8_t>;

// Every "\" turned into "/".
std::string Slashes(std::string_view path);

// Directory (text before the last "/", "/" for a root file, "" without "/")
// and file name.
struct SplitPath {
  std::string directory;
  std::string fileName;
};
SplitPath SplitAtLastSlash(std::string_view path);

// The file name without its last "." part.
std::string WithoutExtension(std::string_view fileName);
// Directory joined with the file name without extension, "/" separators.
std::string DropExtension(std::string_view path);

// An absolute path, a drive letter or a ".." part.
bool LeavesItsFolder(std::string_view path);

// The host's resource loader may be used: on the main thread with an engine.
bool UseResourceLoader();

// The bytes of Resource() + resourcePath + extension; nullopt when missing or
// when the path leaves the resource folder.
std::optional<Bytes> ReadResourceFile(std::string_view resourcePath, std::string_view extension);

// A resource text asset: its decoded text and raw bytes.
struct ResourceText {
  std::string text;
  Bytes bytes;
};
std::optional<ResourceText> LoadResourceTextAsset(std::string_view resourcePath);

// The directory a converted copy or record file goes to: under the local
// resource tree with bRelativeRoot (lower-cased), else the path's own
// directory as given; nullopt (with a warning) for a relative path that
// leaves the tree. `parts` receives the split (lower-cased under the tree).
std::optional<std::string> LocalDirectory(std::string_view strPath, bool bRelativeRoot, SplitPath& parts);

// Whether the loaded merged file holds the path's key.
bool HasMergeKey(std::string_view strPath);

// The brief path of a table path: Path2ResourcePath, then its directory
// joined with the file name without extension + ".brf".
std::string BriefSerizPath(std::string_view strFilePath);

}  // namespace hybrid::file_middle_detail
