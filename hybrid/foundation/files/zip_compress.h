// XTFile's ZIP compression of directories (libzip).
//
// CompressFile writes one archive from one directory (or several, in order):
// files and then sub-directories of each directory, recursively. Entry
// names:
//   - without szAssetFlag, a file's entry is the directory path as given +
//     "/" + file name;
//   - with szAssetFlag, the directory path is cut to start at the first
//     occurrence of szAssetFlag (trailing "/" removed) before "/" + name, so
//     "<anything>/ab_ad/sub" with flag "ab_ad" gives "ab_ad/sub/x.bytes".
//   - every sub-directory whose full path does not contain ".svn" gets a
//     directory entry (its path with "//" made "/", cut at the flag when one
//     is given, always ending in "/") before its content.
// Leading "/" is not stored (a ZIP entry name must be relative). Files are
// deflated at `level` (1-9; 0 stores them), read in chunks of bufferSize
// bytes, and stamped with the local time of compression; entries are taken
// in name order. nFileCount grows by one per file.
//
// Errors inside CompressFile (an unreadable file, a flag missing from a path,
// a bad level) are caught: the full text goes to the console and to
// XTFile::Log, the entries added before the error are written, and the call
// returns normally. Files are read when the archive is written; a file that
// cannot be read then makes CompressFile write the archive again with the
// entries before it (nFileCount counts the files up to that one). An older
// archive at zipPath never survives a call: when nothing sound can be
// written, no archive is left there.
#pragma once

#include <zip.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace hybrid::XTFile {

void CompressFile(std::string_view dirPath, std::string_view zipPath, int level, int bufferSize,
                  std::string_view szAssetFlag, int& nFileCount);
void CompressFile(std::span<const std::string> dirPaths, std::string_view zipPath, int level, int bufferSize,
                  std::string_view szAssetFlag, int& nFileCount);

// Adds the content of `path` to the open archive `s` (root is where the walk
// started). Raises std::runtime_error on failure.
void CompressDirectory(std::string_view root, std::string_view path, zip_t* s, std::size_t bufferSize, int level,
                       std::string_view szAssetFlag, int& nFileCount);

}  // namespace hybrid::XTFile
