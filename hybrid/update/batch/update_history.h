// The update history file, History.txt in the temporary download folder
// (CResPath::GetTempCache_LocalPath()): what an interrupted file-by-file
// update has already finished, so the next run fetches only the rest.
//
//   "<highest version>:<plan entries>\n"    header
//   "<path>\n"                              one line per finished entry
//
// UTF-8 without a byte-order mark. A new file (or one restarted for another
// highest version) is put in place atomically with its header: written
// beside the final name, flushed to the device and renamed over it, so a
// crash leaves either the old history or the new one, never a mix. Finished
// entries are appended and flushed one line at a time; when a crash cuts the
// last line short, that unterminated piece is not read as an entry (and a
// caller that goes on appending first rewrites the file without it, so the
// piece never joins the next line).
// Main thread; one writer per file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hybrid {

class UpdateHistoryFile {
 public:
  // Join(CResPath::GetTempCache_LocalPath(), "History.txt").
  static std::string DefaultPath();

  struct Content {
    std::string header;                   // the first line
    std::string version;                  // header text before the first ":"
    std::optional<std::int64_t> entries;  // header number after ":", when it reads
    std::vector<std::string> lines;       // finished entries, terminated lines only
    std::size_t pieces = 0;               // the text split at "\n" (header included)
    bool cutShort = false;                // the text does not end with "\n"
  };
  // Decodes a history text (see the layout above).
  static Content Parse(std::string_view text);
  // The file's content; nullopt when it does not exist or cannot be read.
  static std::optional<Content> Read(const std::string& path);

  UpdateHistoryFile() = default;
  ~UpdateHistoryFile();
  UpdateHistoryFile(const UpdateHistoryFile&) = delete;
  UpdateHistoryFile& operator=(const UpdateHistoryFile&) = delete;

  // Puts a file holding the header line and the given entries in place
  // (atomically) and opens it for appending; the folder is created when
  // missing. Throws std::runtime_error (or std::filesystem::filesystem_error)
  // when that fails.
  void Create(const std::string& path, std::string_view header, const std::vector<std::string>& lines = {});
  // Opens an existing file for appending; throws std::runtime_error.
  void OpenForAppend(const std::string& path);
  // Appends line + "\n" and flushes it. False (nothing thrown) when the file
  // is not open or the write failed.
  bool Append(std::string_view line);
  void Close();
  bool IsOpen() const { return m_file != nullptr; }

 private:
  std::FILE* m_file = nullptr;
};

}  // namespace hybrid
