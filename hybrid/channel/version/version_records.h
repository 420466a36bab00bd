// The records the server version files (Update.ini, Notice.ini) are parsed
// into, and the two enumerations of the files: the version slots of the
// version-restricted sections and the merge rules of the public copies.
//
//   ApkVersion              the newest application package ("apk" section)
//   ResVersion              the resource version and its server ("ResVer")
//   ServerNotice            one notice shown before login ("Info")
//   ServerMaintenance       the servers under maintenance ("MaintenanceServer")
//   UploadClientLogVersion  the client-log switch ("UploadClientLog")
//   CTranslator             one server-name translation ("Translator")
//
// Plain records owned by the channel (BaseChannel_HybridPre); the game server
// record itself is ServerData (hybrid/channel/config/server_data.h).
// Not thread-safe.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hybrid/foundation/text_enum.h"
#include "hybrid/tables/strings/em_language.h"

namespace hybrid {

// The slots of the version-restricted sections (BaseChannel_HybridPre's
// m_Version). `Null` is the slot the record names NULL (a macro in C++).
enum class emVersionType : int {
  Null = 0,
  Info = 1,
  Server = 2,
  Obb = 3,
  Apk = 4,
  Res = 5,
  Lock = 6,
  UpdateRule = 7,
  ServerMaintenance = 8,
  Translator = 9,
  UploadClientLog = 10,
  UpdateResFileSizeTotalLimit = 11,
  Max = 12,
};

template <>
struct EnumNames<emVersionType> {
  static constexpr EnumEntry<emVersionType> entries[] = {
      {emVersionType::Null, "NULL"},
      {emVersionType::Info, "Info"},
      {emVersionType::Server, "Server"},
      {emVersionType::Obb, "Obb"},
      {emVersionType::Apk, "Apk"},
      {emVersionType::Res, "Res"},
      {emVersionType::Lock, "Lock"},
      {emVersionType::UpdateRule, "UpdateRule"},
      {emVersionType::ServerMaintenance, "ServerMaintenance"},
      {emVersionType::Translator, "Translator"},
      {emVersionType::UploadClientLog, "UploadClientLog"},
      {emVersionType::UpdateResFileSizeTotalLimit, "UpdateResFileSizeTotalLimit"},
      {emVersionType::Max, "Max"},
  };
};

// How the public servers and public notices merge with the private ones.
enum class EM_UpdateRule : int {
  emMainPrivate = 0,   // private entries win
  emMainPublic = 1,    // public entries win
  emIgnorePublic = 2,  // the public file is not fetched
};

template <>
struct EnumNames<EM_UpdateRule> {
  static constexpr EnumEntry<EM_UpdateRule> entries[] = {
      {EM_UpdateRule::emMainPrivate, "emMainPrivate"},
      {EM_UpdateRule::emMainPublic, "emMainPublic"},
      {EM_UpdateRule::emIgnorePublic, "emIgnorePublic"},
  };
};

struct ApkVersion {
  std::string Version;
  // "null" in any letter case: no in-application download.
  std::string URL;
  std::string FileName;
  std::string FileVersion;
  std::string FileSize;
  std::string FileMD5;
  std::string PlatformName;
};

struct ResVersion {
  std::string SupportMaxVer;
  // The base address of the resource server.
  std::string URL;
};

struct ServerNotice {
  bool bModalPopup = false;
  std::string strTagName;
  std::string strTitle;
  // Every content line followed by "\r\n".
  std::string strContent;
  // Bookkeeping of the notice rule: the notice came from a public copy.
  bool bFromPublic = false;
};

class ServerMaintenance {
 public:
  std::string m_strServerMaintenanceTitle;
  // Server ids, each once, in the order they were added.
  std::vector<std::int32_t> m_dicServerMaintenanceList;

  void ClearList() { m_dicServerMaintenanceList.clear(); }
  // Adds the id once; true.
  bool AddMaintenanceList(std::int32_t id) {
    if (!IsServerMaintenance(id)) m_dicServerMaintenanceList.push_back(id);
    return true;
  }
  bool IsServerMaintenance(std::int32_t id) const {
    return std::find(m_dicServerMaintenanceList.begin(), m_dicServerMaintenanceList.end(), id) !=
           m_dicServerMaintenanceList.end();
  }
  int GetServerMaintenanceCount() const { return static_cast<int>(m_dicServerMaintenanceList.size()); }
};

struct UploadClientLogVersion {
  bool bUploadClientLog = false;
};

struct CTranslator {
  static constexpr std::size_t kLanguageCount = static_cast<std::size_t>(EM_Language::Max);

  std::int32_t nID = 0;
  // The texts by EM_Language 0 to 10; empty when the line gave none.
  std::array<std::string, kLanguageCount> vLanguage;
};

}  // namespace hybrid
