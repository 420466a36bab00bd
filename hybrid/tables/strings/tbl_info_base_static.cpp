/*
 * Chooses the game language at start-up, loads the start-up texts in it and answers which file a
 * table path stands for in that language. The three configuration tables share one pattern: a
 * Load* method opens the file and a Read* method turns its rows into records keyed for lookup.
 * InitLanguage_Pre fills the device-language map, so GetDefaultLanuage and InitLanguage both call
 * it first. The cutting records and m_eLanguage together steer GetMultilingualFileName, so both
 * have to be in place before a table with separate language files is loaded.
 */
#include "hybrid/tables/strings/tbl_info_base_static.h"

#include <stdexcept>

#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_split.h"
#include "hybrid/foundation/utils/time_string_split.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "hybrid/tables/strings/tbl_info_base.h"

namespace hybrid {

// The two lambdas ask Inst() when they are called instead of capturing this, so they still reach
// the current store after Destroy and a new first use, and nothing re-enters Inst() during
// construction.
CTBLInfo_BaseStatic::CTBLInfo_BaseStatic() {
  TimeStringSplit::SetDefaultStringSource(
      {[] { return CTBLInfo_BaseStatic::Inst()->Language() == EM_Language::English; },
       [](int id) { return CTBLInfo_BaseStatic::Inst()->GetString(id); }});
}


namespace {

// Rows of the cutting table that hold this path get a warning in ReadMultilingualTBLCutting; they
// are stored all the same.
constexpr std::string_view kUndueWord = "config/tbl/UndueWord";
constexpr int kTitleTextId = 10011;
constexpr int kWaitingTitleTextId = 10012;

[[noreturn]] void ThrowDuplicateKey(std::string_view key) {
  throw std::invalid_argument("An item with the same key has already been added. Key: " + std::string(key));
}

// Full load of a multilingual configuration table (area folders and the
// language file substitution on); false when it has no records.
bool LoadConfigTable(CTBLLoader& load, std::string_view strPath) {
  // The line count, not the loader's return value, decides success, so a file that could not be
  // read and one without rows are treated alike.
  load.LoadFromFile(strPath, false, false, false, true, true);
  return load.GetLineCount() > 0;
}

}  // namespace

// ---- languages --------------------------------------------------------------

EM_Language CTBLInfo_BaseStatic::GetDefaultLanuage() {
  // The lookups below need the update file table. Of the two fallbacks, the core's language is
  // checked against that table, while Simplified is returned unchecked, even when the table is
  // empty.
  InitLanguage_Pre();
  auto device = m_mLanguageTransition.find(host::Application::systemLanguage());
  if (device != m_mLanguageTransition.end() && m_mMultilingualShow.count(device->second) != 0) {
    return device->second;
  }
  // An unset hook counts the same as a hook that reports no core component.
  const std::optional<EM_Language> core = s_dgCoreLanguage ? s_dgCoreLanguage() : std::nullopt;
  if (!core) return EM_Language::Simplified;
  TCK::CHECK(m_mMultilingualShow.count(*core) != 0,
             "MultilingualUpdateFile has no record for LANGUAGE " + EnumToString(*core));
  return *core;
}

// The order matters: the language goes onto both stores before LoadString, which picks its text
// column from m_eLanguage, and the titles are read after it because they come from that table. The
// flag is raised last, so a throw on the way leaves it down and a later call runs the steps again.
void CTBLInfo_BaseStatic::InitLanguage(EM_Language emType, int nFontOffset) {
  InitLanguage_Pre();
  if (m_bInitLanguage) return;
  CTBLInfo_Base* base = CTBLInfo_Base::Inst();
  base->SetLanguage(emType);
  base->SetFontOffset(nFontOffset);
  m_eLanguage = emType;
  m_nFontOffset = nFontOffset;
  LoadString(kStaticStringPath, false);
  if (s_dgSplashTitles) s_dgSplashTitles(GetString(kTitleTextId), GetString(kWaitingTitleTextId));
  m_bInitLanguage = true;
}

void CTBLInfo_BaseStatic::InitLanguage_Pre() {
  if (m_bInitLanguageTBL) return;
  // Raised before the load, so a call made while the table is being read returns at once. Reading
  // the same rows twice would throw on the first repeated device language or game language.
  m_bInitLanguageTBL = true;
  LoadMultilingualUpdateFile(kMultilingualUpdateFilePath);
}

bool CTBLInfo_BaseStatic::LoadString(std::string_view strPath, bool bArea) {
  return m_stringData.LoadString(strPath, false, m_eLanguage, bArea);
}

// ---- multilingual update files --------------------------------------------------

bool CTBLInfo_BaseStatic::LoadMultilingualUpdateFile(std::string_view strPath) {
  XTFile::Log("▲▲▲LoadMultilingualUpdateFile");
  CTBLLoader load;
  // A table without records also returns true; the maps simply stay as they were.
  if (!LoadConfigTable(load, strPath)) return true;
  ReadMultilingualUpdateFile(load);
  return true;
}

// A row with LanguageType "English" and SystemLanguageList "A:B" maps device languages A and B to
// English and stores one record under English. A throw part-way through keeps the rows and device
// entries added before it.
void CTBLInfo_BaseStatic::ReadMultilingualUpdateFile(CTBLLoader& load) {
  for (int i = 0; i < load.GetLineCount(); ++i) {
    load.GoToLineByIndex(i);
    auto record = std::make_unique<ST_MultilingualUpdateFile>();
    std::string text;
    load.GetStringByName("LanguageType", text);
    record->eLanguage = ParseEnum<EM_Language>(text);

    load.GetStringByName("SystemLanguageList", text);
    for (const std::string& piece : Split(text, U':')) {
      const std::optional<host::SystemLanguage> device = host::ParseSystemLanguage(piece);
      if (!device) throw std::invalid_argument("Requested value '" + piece + "' was not found.");
      if (!m_mLanguageTransition.try_emplace(*device, record->eLanguage).second) ThrowDuplicateKey(piece);
    }
    load.GetStringByName("NoticePath", record->strNoticePath);
    load.GetStringByName("UpdatePath", record->strUpdatePath);
    XTFile::Log("##LoadMultilingualShow LanguageType = " + EnumToString(record->eLanguage));

    // Copied out first, since the record is moved into the map on the next line and must not be
    // read afterwards.
    const EM_Language language = record->eLanguage;
    if (!m_mMultilingualShow.try_emplace(language, std::move(record)).second) {
      ThrowDuplicateKey(EnumToString(language));
    }
    // The map has no order of its own; this list keeps the table's order for
    // GetMultilingualUpdateFileEnum and supplies the count.
    m_vMultilingualOrder.push_back(language);
  }
}

// The record stays owned by the store, so the pointer is good until Destroy drops the instance.
const ST_MultilingualUpdateFile* CTBLInfo_BaseStatic::GetMultilingualUpdateFileByLanguage(
    EM_Language eLanguage) const {
  auto it = m_mMultilingualShow.find(eLanguage);
  return it == m_mMultilingualShow.end() ? nullptr : it->second.get();
}

const ST_MultilingualUpdateFile* CTBLInfo_BaseStatic::GetMultilingualUpdateFileByLanguage(
    host::SystemLanguage eSystemLanguage) const {
  auto it = m_mLanguageTransition.find(eSystemLanguage);
  return it == m_mLanguageTransition.end() ? nullptr : GetMultilingualUpdateFileByLanguage(it->second);
}

std::vector<std::pair<EM_Language, const ST_MultilingualUpdateFile*>>
CTBLInfo_BaseStatic::GetMultilingualUpdateFileEnum() const {
  std::vector<std::pair<EM_Language, const ST_MultilingualUpdateFile*>> out;
  out.reserve(m_vMultilingualOrder.size());
  for (EM_Language language : m_vMultilingualOrder) {
    out.emplace_back(language, GetMultilingualUpdateFileByLanguage(language));
  }
  return out;
}

// ---- language cutting ---------------------------------------------------------

bool CTBLInfo_BaseStatic::LoadMultilingualTBLCutting(std::string_view strPath) {
  XTFile::Log("▲▲▲LoadMultilingualTBLCutting");
  CTBLLoader load;
  if (!LoadConfigTable(load, strPath)) return true;
  ReadMultilingualTBLCutting(load);
  return true;
}

// A row with Simplified path "a/X" and English path "en/X" is filed under "a/X"; with English set,
// GetMultilingualFileName("a/X") then gives "en/X".
void CTBLInfo_BaseStatic::ReadMultilingualTBLCutting(CTBLLoader& load) {
  for (int i = 0; i < load.GetLineCount(); ++i) {
    load.GoToLineByIndex(i);
    auto record = std::make_unique<ST_MultilingualTBLCutting>();
    // Ownership passes to the map during the first pass of the loop, so the other languages and
    // both check flags are written through this plain pointer. For a repeated Simplified path
    // try_emplace leaves the record unmoved; it is still filled here and then discarded at the end
    // of the row.
    ST_MultilingualTBLCutting* cutting = record.get();
    // Covers the values 0 to 10, leaving out Initialize and Max. Simplified has to come first,
    // because its path is the key of the whole record.
    for (int l = static_cast<int>(EM_Language::Simplified); l <= static_cast<int>(EM_Language::Korean); ++l) {
      const auto language = static_cast<EM_Language>(l);
      std::string path;
      // The suffix has to match the table's column heading letter for letter.
      load.GetStringByName(EnumToString(language) + "_FilePaht", path);
      if (path == kUndueWord) TCK::TWARNING("UndueWord Not Have Multilingual");
      if (language == EM_Language::Simplified && record) {
        // A path given twice keeps its first record.
        m_mMultilingualTBLCutting.try_emplace(path, std::move(record));
      }
      cutting->AddKeyValuePair(language, path);
    }
    int check = 0;
    load.GetIntByName("LineNumberCheck", check);
    cutting->m_bLineNumberCheck = check > 0;
    // Reset so that a read that leaves the variable untouched cannot carry the first flag over to
    // the second.
    check = 0;
    load.GetIntByName("CurlyBracesCheck", check);
    cutting->m_bCurlyBracesCheck = check > 0;
  }
}

const ST_MultilingualTBLCutting* CTBLInfo_BaseStatic::GetMultilingualTBLCutting(std::string_view strFileName) const {
  auto it = m_mMultilingualTBLCutting.find(std::string(strFileName));
  return it == m_mMultilingualTBLCutting.end() ? nullptr : it->second.get();
}

// Unlisted names pass through unchanged. So does a listed one while the language is still
// Initialize, because the records hold paths for Simplified to Korean and nothing else.
std::string CTBLInfo_BaseStatic::GetMultilingualFileName(std::string_view strFileName) const {
  if (m_mMultilingualTBLCutting.empty()) return std::string(strFileName);
  const ST_MultilingualTBLCutting* cutting = GetMultilingualTBLCutting(strFileName);
  if (cutting == nullptr) return std::string(strFileName);
  return cutting->GetMultilingualFileName(m_eLanguage, strFileName);
}

// ---- package-name paths -------------------------------------------------------

bool CTBLInfo_BaseStatic::LoadPackageNameFilePathTrans(std::string_view strPath) {
  CTBLLoader load;
  if (!LoadConfigTable(load, strPath)) return true;
  ReadPackageNameFilePathTrans(load);
  return true;
}

void CTBLInfo_BaseStatic::ReadPackageNameFilePathTrans(CTBLLoader& load) {
  for (int i = 0; i < load.GetLineCount(); ++i) {
    load.GoToLineByIndex(i);
    std::string package;
    load.GetStringByName("PackageName", package);
    // Creates an empty slot for a package seen for the first time; later rows of the same package
    // find the record and add their folders to it.
    auto& slot = m_mAppFileTransData[package];
    if (!slot) {
      slot = std::make_unique<CAppFileTransData>();
      slot->strPackageName = package;
    }
    std::string filePath;
    std::string addPath;
    load.GetStringByName("FilePath", filePath);
    load.GetStringByName("AddPath", addPath);
    slot->AddKeyValuePair(filePath, addPath);
  }
}

const CAppFileTransData* CTBLInfo_BaseStatic::GetAppFileTransData(std::string_view strPackageName) const {
  // When PackageName() is empty too, the search is for the empty key, which finds a record if the
  // table has a row with no package name.
  const std::string key(strPackageName.empty() ? std::string_view(m_strPackageName) : strPackageName);
  auto it = m_mAppFileTransData.find(key);
  return it == m_mAppFileTransData.end() ? nullptr : it->second.get();
}

}  // namespace hybrid
