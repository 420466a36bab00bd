/*
 * Turns history text into a header and finished lines, and writes the same layout back. Read loads
 * the bytes, decodes them and hands them to Parse; Create writes a whole file and goes on through
 * OpenForAppend, after which Append adds one line per call. The writing side owns a single FILE
 * handle, which creating, opening and destruction all release through Close.
 */
#include "hybrid/update/batch/update_history.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_split.h"
#include "hybrid/update/batch/al_update_utils.h"
#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/path_join.h"

namespace hybrid {

std::string UpdateHistoryFile::DefaultPath() { return PathJoin(CResPath::GetTempCache_LocalPath(), "History.txt"); }

UpdateHistoryFile::Content UpdateHistoryFile::Parse(std::string_view text) {
  Content content;
  const std::vector<std::string> pieces = Split(text, U'\n');
  content.pieces = pieces.size();
  const std::string& header = pieces.front();
  content.header = header;
  // "1.0.3:2\na\nb" has three pieces, is cut short and yields only "a" as a line; an empty text
  // does not count as cut short.
  content.cutShort = !text.empty() && text.back() != '\n';
  const std::size_t colon = header.find(':');
  // Without a colon, npos makes this the whole header, and entries stays unset.
  content.version = header.substr(0, colon);
  if (colon != std::string::npos) content.entries = TryParseInt64(std::string_view(header).substr(colon + 1));
  // The last piece follows the last "\n": empty in a whole file, the start
  // of a line cut short otherwise. Neither is an entry.
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) content.lines.push_back(pieces[i]);
  return content;
}

std::optional<UpdateHistoryFile::Content> UpdateHistoryFile::Read(const std::string& path) {
  std::optional<XTFile::Bytes> bytes;
  try {
    bytes = XTFile::ReadFileBin(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!bytes) return std::nullopt;
  return Parse(ALUpdateUtils::GetFileText(*bytes));
}

UpdateHistoryFile::~UpdateHistoryFile() { Close(); }

void UpdateHistoryFile::Create(const std::string& path, std::string_view header,
                               const std::vector<std::string>& lines) {
  // Closed before the write, since the handle may be on the very file being replaced.
  Close();
  std::string text(header);
  text.push_back('\n');
  for (const std::string& line : lines) {
    text += line;
    text.push_back('\n');
  }
  XTFile::WriteFileBin(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                           text.size()));
  OpenForAppend(path);
}

void UpdateHistoryFile::OpenForAppend(const std::string& path) {
  Close();
  m_file = std::fopen(path.c_str(), "ab");
  if (!m_file) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
}

bool UpdateHistoryFile::Append(std::string_view line) {
  if (!m_file) return false;
  // A failed step skips the ones after it, and part of the line may still have reached the file.
  const bool written = std::fwrite(line.data(), 1, line.size(), m_file) == line.size() &&
                       std::fputc('\n', m_file) != EOF && std::fflush(m_file) == 0;
  return written;
}

void UpdateHistoryFile::Close() {
  if (m_file) std::fclose(m_file);
  // The null makes a second Close do nothing and lets Append refuse.
  m_file = nullptr;
}

}  // namespace hybrid
