// History.txt is read back from disk after a crash, so it holds whatever
// bytes the crash left: written to a file of this process and read, they
// give the same content as the text parsed directly; the header and the
// finished entries hold no line break, the unterminated last piece is never
// an entry, and an ASCII content written anew reads back as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hybrid/update/batch/al_update_utils.h"
#include "hybrid/update/batch/update_history.h"

namespace {

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    auto p = std::filesystem::temp_directory_path() / ("hybrid-fuzz-history-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    static const std::filesystem::path removeAtExit = p;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removeAtExit, ignored);
    });
    return p;
  }();
  return folder;
}

bool Ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool Same(const hybrid::UpdateHistoryFile::Content& a, const hybrid::UpdateHistoryFile::Content& b) {
  return a.header == b.header && a.version == b.version && a.entries == b.entries && a.lines == b.lines &&
         a.pieces == b.pieces && a.cutShort == b.cutShort;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using hybrid::UpdateHistoryFile;
  const std::string path = (Folder() / "History.txt").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  const std::optional<UpdateHistoryFile::Content> read = UpdateHistoryFile::Read(path);
  if (!read) std::abort();
  const std::string text = hybrid::ALUpdateUtils::GetFileText(hybrid::ByteView(data, size));
  if (!Same(*read, UpdateHistoryFile::Parse(text))) std::abort();

  const UpdateHistoryFile::Content& c = *read;
  if (c.header.find('\n') != std::string::npos) std::abort();
  if (c.header.substr(0, c.version.size()) != c.version) std::abort();
  if (c.version.find(':') != std::string::npos) std::abort();
  if (c.pieces < 1) std::abort();
  if (c.lines.size() != (c.pieces >= 2 ? c.pieces - 2 : 0)) std::abort();
  if (c.cutShort != (!text.empty() && text.back() != '\n')) std::abort();
  for (const std::string& line : c.lines)
    if (line.find('\n') != std::string::npos) std::abort();

  // A file made anew from a whole ASCII content reads back the same.
  if (!c.cutShort && c.pieces >= 2 && Ascii(c.header)) {
    bool ascii = true;
    for (const std::string& line : c.lines) ascii = ascii && Ascii(line);
    if (ascii) {
      const std::string copy = (Folder() / "Copy.txt").string();
      {
        UpdateHistoryFile file;
        file.Create(copy, c.header, c.lines);
        if (!file.IsOpen()) std::abort();
      }
      const std::optional<UpdateHistoryFile::Content> back = UpdateHistoryFile::Read(copy);
      if (!back || back->header != c.header || back->lines != c.lines || back->cutShort) std::abort();
    }
  }
  return 0;
}
