/*
 * Does the file access and logging behind the header's JSON templates, turning exceptions thrown
 * during file access into nullopt or false so that callers test a result.
 */
#include "hybrid/foundation/utils/al_json.h"

#include <exception>

#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/tcfc.h"

namespace hybrid::ALCommonUtility::detail {

std::optional<std::string> ReadJsonFileText(const std::string& path) {
  if (!XTFile::ExistFile(path)) {
    TCFC::LOG("Cannot find " + path);
    return std::nullopt;
  }
  try {
    std::optional<std::string> text = XTFile::ReadFileText(path);
    // The file can disappear after the check above, so a read that gives no text is logged as
    // missing too.
    if (!text) TCFC::LOG("Cannot find " + path);
    return text;
  } catch (const std::exception&) {
    // Present but unreadable: nothing read.
    TCFC::LOG("Cannot read data from " + path);
    return std::nullopt;
  }
}

bool WriteJsonFileText(const std::string& path, const std::string& text) {
  try {
    XTFile::WriteFileTxt(path, text);
    return true;
  } catch (const std::exception&) {
    TCFC::LOG("Cannot write to " + path);
    return false;
  }
}

void LogNothingRead(const std::string& line) { TCFC::LOG(line); }

}  // namespace hybrid::ALCommonUtility::detail
