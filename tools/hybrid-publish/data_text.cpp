/*
 * Checks a source text and, if nothing is wrong with it, rewrites it in the stored encoding. The
 * bytes are decoded once, and both the table checks and the line-end conversion work on that
 * decoded text. Content problems are collected and returned before the target is touched, while a
 * failed write is thrown as PublishError. An empty result therefore means the target was written.
 */
#include "data_text.h"

#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "hybrid/foundation/text_encoding.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "hybrid/update/diff/diff_tree.h"
#include "signing.h"

namespace hybrid_publish {

namespace fs = std::filesystem;

std::vector<std::string> WriteDataText(const std::string& source, const std::string& target, bool table) {
  const std::string bytes = ReadFileBytes(source);
  std::vector<std::string> problems;
  const hybrid::ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // A byte-order mark settles the encoding, so only unmarked input has to prove itself as UTF-8.
  if (!hybrid::DetectByteOrderMark(view) && !hybrid::IsWellFormedText(view, hybrid::TextEncoding::Utf8))
    problems.push_back(source + " is not UTF-8 text");
  const std::string text = hybrid::DecodeTextWithByteOrderMark(view);
  if (table && problems.empty()) {
    // The streaming walks (the string tables load so) take the very first
    // line as the title, comment or not.
    const std::string first = text.substr(0, text.find_first_of("\r\n"));
    if (first.empty() || first.starts_with("//") || first.starts_with("\t"))
      problems.push_back(source + ":1: the first line must be the title line (the streaming loads take it as the "
                                  "title); move comments below it");
    hybrid::CTBLLoader loader;
    try {
      // Run only for its exceptions; the loaded table is not used. It runs even after a bad first
      // line, so both problems can be reported together.
      loader.LoadFromData(text);
    } catch (const std::exception& e) {
      problems.push_back(source + ": " + e.what());
    }
    // Column 0 of every record is its id (the same cut into lines and cells
    // as the loader's).
    std::set<std::int64_t> ids;
    bool title = true;
    bool idColumn = false;
    std::size_t lineNo = 0;
    std::size_t at = 0;
    // Stops at the first problem, and does not start if the title or loader check has failed.
    while (problems.empty() && at < text.size()) {
      std::size_t end = text.find_first_of("\r\n", at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      ++lineNo;
      if (line.empty() || line.starts_with("//") || line.starts_with("\t")) continue;
      if (title) {
        title = false;
        idColumn = line.substr(0, line.find('\t')) == "ID";
        continue;
      }
      // Without an ID column there are no ids to compare, so the records are left alone.
      if (!idColumn) break;
      const std::string cell = line.substr(0, line.find('\t'));
      const auto id = hybrid::TryParseInt64(cell);
      if (!id) {
        problems.push_back(source + ":" + std::to_string(lineNo) + ": the id \"" + cell + "\" is not a number");
      } else if (!ids.insert(*id).second) {
        problems.push_back(source + ":" + std::to_string(lineNo) + ": the id " + cell + " comes twice");
      }
    }
  }
  if (!problems.empty()) return problems;

  std::string crlf;
  // CR LF, a lone CR and a lone LF each become one CR LF: "a\r\nb\nc" gives "a\r\nb\r\nc".
  // Skipping the LF after a CR keeps a pair from turning into two line ends.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      crlf += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      crlf += "\r\n";
    } else {
      crlf += text[i];
    }
  }
  const hybrid::Bytes encoded = hybrid::EncodeText(crlf, hybrid::TextEncoding::Utf16LE, true);
  // Made absolute so that a bare file name still has a parent directory to pass on below.
  const fs::path out = fs::absolute(target);
  try {
    hybrid::diff::WriteFileReplacing(out.parent_path(), out,
                                     std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
  } catch (const hybrid::diff::DiffError& e) {
    throw PublishError(kExitIo, e.what());
  }
  return problems;
}

}  // namespace hybrid_publish
