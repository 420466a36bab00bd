// CTBLInfo_BaseStatic: the start-up layer's own string store and the
// language settings that make the system multilingual.
//
// - The start-up string table "Static/Config/StaticString", read once the
//   language is known (InitLanguage); every start-up screen asks GetString.
// - The multilingual update file table "Static/Config/MultilingualUpdateFile":
//   which device languages map to which game language, and that language's
//   notice and update files (GetDefaultLanuage; the version check reads the
//   files).
// - The language cutting table: which table files have a separate file per
//   language (GetMultilingualFileName, used by every table load).
// - The package-name path table: which table files get an extra folder for
//   an application package (GetAppFileTransData, used by the package-name
//   path transform).
//
// One instance (Inst, made on first use; Destroy drops it). Main thread;
// GetString and the lookups only read and may be called from any thread once
// loading is complete.
//
// Two hooks connect the store to parts built above it: the application core
// reports its configured language (GetDefaultLanuage's fallback) and the
// splash screen takes the two titles InitLanguage sets. Both are plain
// function slots, set by those parts when they are created.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/platform/application.h"
#include "hybrid/foundation/singletons/inst_accessors.h"
#include "hybrid/tables/strings/em_language.h"
#include "hybrid/tables/strings/multilingual_records.h"
#include "hybrid/tables/strings/tbl_string_data.h"

namespace hybrid {

class CTBLLoader;

class CTBLInfo_BaseStatic : public LazyInst<CTBLInfo_BaseStatic> {
 public:
  // The configured LANGUAGE of the application core component, or nullopt
  // when there is no core component.
  using DGCoreLanguage = std::function<std::optional<EM_Language>()>;
  // Sets the splash screen's title and waiting title when a splash screen
  // exists.
  using DGSplashTitles = std::function<void(const std::string& strTitle, const std::string& strWaitingTitle)>;
  static inline DGCoreLanguage s_dgCoreLanguage;
  static inline DGSplashTitles s_dgSplashTitles;

  static constexpr std::string_view kStaticStringPath = "Static/Config/StaticString";
  static constexpr std::string_view kMultilingualUpdateFilePath = "Static/Config/MultilingualUpdateFile";

  // Offers this store's language and strings to the date texts
  // (TimeStringSplit) unless a source is set already.
  CTBLInfo_BaseStatic();
  CTBLInfo_BaseStatic(const CTBLInfo_BaseStatic&) = delete;
  CTBLInfo_BaseStatic& operator=(const CTBLInfo_BaseStatic&) = delete;

  static void Destroy() { ResetInst(); }

  EM_Language Language() const { return m_eLanguage; }
  void SetLanguage(EM_Language value) { m_eLanguage = value; }
  int FontOffset() const { return m_nFontOffset; }
  void SetFontOffset(int value) { m_nFontOffset = value; }

  // The language to use when none is stored: the device language's game
  // language when the multilingual update file table has a record for it;
  // otherwise the core's configured language (checked to have a record), or
  // Simplified without a core.
  EM_Language GetDefaultLanuage();
  // Once: sets the language on both stores, loads the start-up strings and
  // sets the splash titles (ids 10011, 10012).
  void InitLanguage(EM_Language emType, int nFontOffset);
  // Once: loads the multilingual update file table.
  void InitLanguage_Pre();

  // The start-up table in the current language, without text transform.
  bool LoadString(std::string_view strPath, bool bArea);
  std::string GetString(int nID) const { return m_stringData.GetString(nID); }
  bool IsLoadString() const { return m_stringData.IsLoadString(); }
  void SetIsLoad(bool bValue) { m_stringData.SetIsLoadString(bValue); }

  bool LoadMultilingualUpdateFile(std::string_view strPath);
  // Each Read* reads the records of a table already loaded, as its Load*
  // does after loading the file. In the multilingual update file table a
  // language or device language that is no name, or one listed twice,
  // throws std::invalid_argument.
  void ReadMultilingualUpdateFile(CTBLLoader& load);
  const ST_MultilingualUpdateFile* GetMultilingualUpdateFileByLanguage(EM_Language eLanguage) const;
  // The record of the game language the device language maps to; null when
  // the device language is not listed.
  const ST_MultilingualUpdateFile* GetMultilingualUpdateFileByLanguage(host::SystemLanguage eSystemLanguage) const;
  int GetMultilingualUpdateFileCount() const { return static_cast<int>(m_vMultilingualOrder.size()); }
  // The (language, record) pairs in table order.
  std::vector<std::pair<EM_Language, const ST_MultilingualUpdateFile*>> GetMultilingualUpdateFileEnum() const;

  bool LoadMultilingualTBLCutting(std::string_view strPath);
  void ReadMultilingualTBLCutting(CTBLLoader& load);
  // The language file substitution: the current language's path of the
  // cutting record whose Simplified path is exactly strFileName (which may be
  // empty), else strFileName unchanged.
  std::string GetMultilingualFileName(std::string_view strFileName) const;
  const ST_MultilingualTBLCutting* GetMultilingualTBLCutting(std::string_view strFileName) const;

  bool LoadPackageNameFilePathTrans(std::string_view strPath);
  void ReadPackageNameFilePathTrans(CTBLLoader& load);
  // The record of a package; an empty name means PackageName().
  const CAppFileTransData* GetAppFileTransData(std::string_view strPackageName) const;
  const std::string& PackageName() const { return m_strPackageName; }
  void SetPackageName(std::string_view name) { m_strPackageName = std::string(name); }

  bool IsInitLanguage() const { return m_bInitLanguage; }
  void SetInitLanguage(bool bValue) { m_bInitLanguage = bValue; }
  bool IsInitLanguageTBL() const { return m_bInitLanguageTBL; }
  void SetInitLanguageTBL(bool bValue) { m_bInitLanguageTBL = bValue; }

  TBLStringData& StringData() { return m_stringData; }

 private:
  EM_Language m_eLanguage = EM_Language::Initialize;
  int m_nFontOffset = 0;
  TBLStringData m_stringData;
  std::unordered_map<EM_Language, std::unique_ptr<ST_MultilingualUpdateFile>> m_mMultilingualShow;
  std::vector<EM_Language> m_vMultilingualOrder;
  std::unordered_map<host::SystemLanguage, EM_Language> m_mLanguageTransition;
  std::unordered_map<std::string, std::unique_ptr<ST_MultilingualTBLCutting>> m_mMultilingualTBLCutting;
  std::unordered_map<std::string, std::unique_ptr<CAppFileTransData>> m_mAppFileTransData;
  std::string m_strPackageName;
  bool m_bInitLanguage = false;
  bool m_bInitLanguageTBL = false;
};

}  // namespace hybrid
