// Where hybrid-publish puts the files of a resource server tree, and the
// small helpers the commands that write and check such a tree share.
//
// TREE is the resource server base (the address Update.ini names in
// [ResVer]):
//
//   TREE/VersionList.txt                  "version|size" a line, oldest first
//   TREE/ab_ad/Res/Version/<v>.txt        the update list of <v>
//   TREE/ab_ad/Res/Version/<v>.sha256     "path<TAB>SHA-256" of every file of
//                                         <v> (and "<v>.zip" for the archive)
//   TREE/ab_ad/Res/<v>/<path>             the files <v> adds or modifies
//   TREE/ab_ad/Res/<v>.zip                the same files and "<v>.txt"
//   TREE/ab_ad/qzthy/Update.ini, Notice.ini   the server version files
//
// Hot-code files are the files below "ABH/" whose names end in ".dll.bytes"
// (modules and metadata images under their own names) or ".proto" (the
// scrambled copies); their detached signature is "<file>.sig".
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace hybrid_publish {

inline constexpr std::string_view kVersionListFile = "VersionList.txt";
inline constexpr std::string_view kResDir = "ab_ad/Res";
inline constexpr std::string_view kVersionDir = "ab_ad/Res/Version";
inline constexpr std::string_view kServerIniDir = "ab_ad/qzthy";
inline constexpr std::string_view kSignatureSuffix = ".sig";
inline constexpr std::string_view kDigestSuffix = ".sha256";

// Relative path -> full path of every file of a build, skipping what the
// version diff skips (".svn", "LocalVersion.txt", ...). A symbolic link out
// of the build is refused. Throws PublishError.
std::map<std::string, std::string> CollectBuildFiles(const std::filesystem::path& build);

// Whether a path relative to the local resource tree (or to a build) names
// a hot-code file.
bool IsHotCodeFile(std::string_view relativePath);

// The SHA-256 of a file's bytes, or of bytes in memory, as 64 lower-case
// hexadecimal digits (PublishError when the file cannot be read).
std::string Sha256OfFile(const std::string& path);
std::string Sha256OfBytes(std::string_view bytes);

// A folder name that a version may have: two to four numbers separated by
// "." and nothing else (so it is a plain folder and file name too).
bool IsVersionName(std::string_view name);

}  // namespace hybrid_publish
