// XTFile's file helpers: whole-file text and binary reads and writes, file
// MD5 and directory helpers.
//
// Paths: with bRelativeRoot the path is appended, without a separator, to
// FileRoots::Root(); otherwise it is used as given. Missing files are
// answered with nullopt where noted (the "null" of the rules); a file that
// exists but cannot be opened or read, and a file that cannot be written,
// raise std::runtime_error (std::filesystem::filesystem_error for the
// directory helpers).
//
// Text files are written UTF-16 little-endian with a byte-order mark; text is
// read by its byte-order mark (UTF-8 without one). Whole-file writes replace
// the file atomically: a temporary file "<file>.tmp.<n>" beside it is
// written, flushed to the device (FileSync::SyncToDevice) and renamed over
// it, and then the folder is flushed, so a reader or a power loss never sees
// half a file or an empty one. The file keeps its permission bits; a
// symbolic link is written through to the file it points to. Temporary
// files that an ended run left behind are removed by the next write.
// (XTFile is a namespace: the log writers live in log/log_file.h, ZIP
// compression in files/zip_compress.h.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hybrid::XTFile {

using Bytes = std::vector<std::uint8_t>;

// The whole file, read in one go. A missing or unopenable file raises; a read
// that returns fewer bytes than the file's length warns strFile +
// " read failed" on the console and gives nullopt.
std::optional<Bytes> ReadCfgFile(std::string_view strFile);

// The whole text decoded by its byte-order mark; a missing file warns
// "ReadFileText File Not Exist:" + path on the console and gives nullopt.
std::optional<std::string> ReadFileText(std::string_view strPath, bool bRelativeRoot = false);

// Creates the folder part (everything before the last "/") with its parents,
// then writes strText UTF-16 LE: appended when bAppend (a byte-order mark
// first when the file is new or empty), otherwise replacing the file (which
// starts with the mark). An empty text still creates or truncates the file.
void WriteFileTxt(std::string_view strPath, std::string_view strText, bool bRelativeRoot = false,
                  bool bAppend = false);

// All bytes of the file; nullopt when it is missing.
std::optional<Bytes> ReadFileBin(std::string_view strPath, bool bRelativeRoot = false);

// Creates the folder part as above and replaces the file with buff.
void WriteFileBin(std::string_view strPath, std::span<const std::uint8_t> buff, bool bRelativeRoot = false);

// MD5 text of the file's bytes (path used as given); nullopt when missing.
std::optional<std::string> GetMD5(std::string_view strPath);

// Deletes a file; nothing when it is missing; raises for a directory.
void DeleteFile(std::string_view strPath);
// True for an existing entry that is not a directory.
bool ExistFile(std::string_view strPath);
bool ExistDirectory(std::string_view strPath);
// Creates the directory with every missing parent; nothing when it exists.
void CreateDirectory(std::string_view strPath);
void CreateDirectory(const std::string& strPath);
void CreateDirectory(const char* strPath);
void CreateDirectory(const std::filesystem::path& info);
// Deletes an existing directory (with its content when bRecursive; a
// non-empty directory otherwise raises); nothing when it is missing.
void DeleteDirectory(std::string_view strPath, bool bRecursive);

}  // namespace hybrid::XTFile
