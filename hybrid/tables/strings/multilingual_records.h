// The records of the three multilingual configuration tables:
//   ST_MultilingualUpdateFile   a game language's notice and update files
//   ST_MultilingualTBLCutting   one table file's path per language
//   CAppFileTransData           a package's extra folders per table file
// Plain records; not thread-safe.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "hybrid/tables/strings/em_language.h"

namespace hybrid {

struct ST_MultilingualUpdateFile {
  EM_Language eLanguage = EM_Language::Initialize;
  std::string strNoticePath;
  std::string strUpdatePath;
  std::string szText;  // not filled from the table
};

struct ST_MultilingualTBLCutting {
  std::map<EM_Language, std::string> m_mMultilingualPath;
  bool m_bLineNumberCheck = false;
  bool m_bCurlyBracesCheck = false;

  // The language's path (possibly empty), or `path` when it has none.
  std::string GetMultilingualFileName(EM_Language eLanguage, std::string_view path) const {
    auto it = m_mMultilingualPath.find(eLanguage);
    return it == m_mMultilingualPath.end() ? std::string(path) : it->second;
  }
  // The first path per language is kept.
  void AddKeyValuePair(EM_Language eLanguage, std::string_view path) {
    m_mMultilingualPath.try_emplace(eLanguage, path);
  }
};

struct CAppFileTransData {
  std::string strPackageName;
  // File key ("/" + file name) to the folder to insert.
  std::unordered_map<std::string, std::string> mTransData;

  // The first folder per key is kept.
  void AddKeyValuePair(std::string_view strFilePath, std::string_view strAddPath) {
    mTransData.try_emplace(std::string(strFilePath), strAddPath);
  }
  // The folder for the key, or "".
  std::string GetAddPath(std::string_view strFilePath) const {
    auto it = mTransData.find(std::string(strFilePath));
    return it == mTransData.end() ? std::string() : it->second;
  }
};

}  // namespace hybrid
