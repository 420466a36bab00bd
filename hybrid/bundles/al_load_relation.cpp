/*
 * Fills two lookup tables, relations by target and dependency lists by host, from JSON text. Init
 * finds the relation bundles, requests them from the cache and counts the arrivals; each arrival
 * is parsed and its bundle released, and the last one sets m_bInit and runs the callback.
 * LoadRealRelation feeds plain text files to the same parser in one blocking call. Since the
 * parser keeps what is already in the tables, the order in which files are read decides between
 * duplicates.
 */
#include "hybrid/bundles/al_load_relation.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "host/assets/asset.h"
#include "host/assets/asset_bundle.h"
#include "hybrid/bundles/ab_load_resource.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/utils/al_json.h"
#include "hybrid/update/batch/update_path.h"
#include "hybrid/update/paths/cres_path.h"

namespace hybrid {

namespace {

namespace fs = std::filesystem;

// Every file below `dir` whose name ends in `suffix`, "/"-separated, sorted.
std::vector<std::string> FindFiles(const std::string& dir, std::string_view suffix) {
  std::vector<std::string> out;
  // The error_code overloads keep a missing or unreadable folder from raising: the result is then
  // empty, or holds what was found before the error.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string p = it->path().string();
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.size() >= suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(std::move(p));
  }
  // Directory order is unspecified; sorting makes it repeatable which of two ".txt" files supplies
  // a duplicate target.
  std::sort(out.begin(), out.end());
  return out;
}

// A missing key or a value of another type reads as empty instead of raising, so one odd field
// does not stop the file.
std::string StringField(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Elements that are not strings are left out; the others keep their order.
std::vector<std::string> StringArrayField(const nlohmann::json& j, const char* key) {
  std::vector<std::string> out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

}  // namespace

// Built on the first call and kept until program exit, which is why Init's callbacks can hold a
// bare this.
ALLoadRelation& ALLoadRelation::GetInstance() {
  static ALLoadRelation instance;
  return instance;
}

// Leaves m_bInit and the stored callback alone; Init sets those itself.
void ALLoadRelation::Reset() {
  m_dwLoadCount = 0;
  m_dicHostRelation.clear();
  m_dicDependRelation.clear();
  m_lstRelation.clear();
}

void ALLoadRelation::Init(FnLoadRelationComplete fnLoad) {
  try {
    m_fnLoadComplete = std::move(fnLoad);
    m_bInit = false;
    Reset();
    m_lstRelation = FindFiles(CResPath::GetPackageRelation_LocalPath(), ".pb");
    if (m_lstRelation.empty()) {
      TCFC::LOG("Init finish immediately");
      m_bInit = true;
      // The member is emptied and m_bInit set before the call, so the callback sees a finished
      // state and may start another Init without its new callback being wiped.
      auto fn = std::move(m_fnLoadComplete);
      m_fnLoadComplete = nullptr;
      if (fn) fn(std::any());
      return;
    }
    ABLoadResource* cache = ABLoadResource::Inst();
    if (cache == nullptr) {
      TCFC::TERRO("ALLoadRelation Init Error ABLoadResource is null");
      return;
    }
    // A copy: a bundle already in use arrives inside the call.
    const auto paths = m_lstRelation;
    for (const auto& path : paths)
      cache->LoadElement(path, [this](const std::string& p, const std::shared_ptr<host::AssetBundle>& b) {
        OnLoadRelationBundle(p, b);
      });
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
  }
}

void ALLoadRelation::OnLoadRelationBundle(const std::string& path, const std::shared_ptr<host::AssetBundle>& bundle) {
  try {
    auto text = bundle ? host::Cast<host::TextAsset>(bundle->mainAsset()) : nullptr;
    if (text == nullptr)
      TCFC::TERRO("OnLoadRelationComplete Error AssetPath = " + path);
    else
      ParseRelation(text->text());
    // The parser has copied all it needs into its own strings, so the bundle can go with no delay.
    // This also clears the entry of a bundle that failed to open.
    if (ABLoadResource* cache = ABLoadResource::Inst()) cache->RemoveCache(path, 0);
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
  }
  // Counted outside the try block, so a parse or release that raises still counts. Otherwise the
  // total would never be reached and CoInit would wait on.
  ++m_dwLoadCount;
  if (m_dwLoadCount == m_lstRelation.size()) {
    m_bInit = true;
    auto fn = std::move(m_fnLoadComplete);
    m_fnLoadComplete = nullptr;
    if (fn) fn(std::any());
  }
}

host::Routine ALLoadRelation::CoInit() {
  // When there are no relation files Init finishes inside this call and the loop yields no frame.
  Init(nullptr);
  while (!m_bInit) co_yield nullptr;
}

// Does not reset the tables or touch m_bInit: relations are added to those present, and the
// earlier ones win.
bool ALLoadRelation::LoadRealRelation(std::string_view szPath) {
  try {
    const std::string dir = szPath.empty() ? CResPath::GetRealRelationDir() : std::string(szPath);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return false;
    const auto files = FindFiles(dir, ".txt");
    if (files.empty()) {
      TCFC::TERRO("##LoadRealRelation Non-Find Relation File");
      return false;
    }
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ParseRelation(host::DecodeTextBytes(bytes));
    }
    // Means that files were found and read; text the parser rejects is only logged.
    return true;
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
    return false;
  }
}

void ALLoadRelation::ParseRelation(std::string_view szData) {
  auto data = ALCommonUtility::loadObjectFromJsonString<nlohmann::json>(szData);
  // An empty array is treated like unreadable text.
  if (!data || !data->is_array() || data->empty()) {
    TCFC::TERRO("OnLoadRelationComplete Error _szData = " + std::string(szData));
    return;
  }
  for (const auto& entry : *data) {
    if (!entry.is_object()) {
      TCFC::TERRO("#### rel == null");
      continue;
    }
    auto rel = std::make_shared<ALHostRelation>();
    rel->m_szTgtObject = StringField(entry, "m_szTgtObject");
    rel->m_szHostObject = StringField(entry, "m_szHostObject");
    rel->m_szExportDir = StringField(entry, "m_szExportDir");
    rel->m_szAssetType = StringField(entry, "m_szAssetType");
    rel->m_arrDepend = StringArrayField(entry, "m_arrDepend");
    // The game code joins these below the local resource tree.
    std::optional<std::string> refusal;
    // Both paths are checked before either table is written, as nothing further down takes an
    // entry out again. Empty paths are not checked.
    if (!rel->m_szHostObject.empty()) refusal = UpdatePathRefusal(rel->m_szHostObject);
    if (!refusal && !rel->m_szExportDir.empty()) refusal = UpdatePathRefusal(rel->m_szExportDir);
    if (refusal) {
      TCFC::TERRO("## Relation refused m_szTgtObject = " + rel->m_szTgtObject + " : " + *refusal);
      continue;
    }
    // emplace leaves an existing entry as it is. A duplicate target does not end the step: if "a"
    // comes first with host h1 and again with h2, "a" stays with h1, but the dependencies of h2
    // are still recorded below.
    if (!m_dicHostRelation.emplace(rel->m_szTgtObject, rel).second) {
      TCFC::TERRO("An item with the same key has already been added. Key: " + rel->m_szTgtObject);
      TCFC::TERRO("## LoadError ahr.m_szTgtObject = " + rel->m_szTgtObject);
    }
    // An empty list does not claim the host's place: a host seen first with no dependencies and
    // later with one gets the later list.
    if (!rel->m_arrDepend.empty() && !m_dicDependRelation.contains(rel->m_szHostObject))
      m_dicDependRelation[rel->m_szHostObject] = rel->m_arrDepend;
  }
}

std::shared_ptr<ALHostRelation> ALLoadRelation::GetHostData(const std::string& szAssetPath) const {
  auto it = m_dicHostRelation.find(szAssetPath);
  return it == m_dicHostRelation.end() ? nullptr : it->second;
}

// The key is a host path, not a target as in GetHostData. The pointer leads into the table, so it
// must not be kept across Reset or Init; null means that no dependencies are recorded for the
// host.
const std::vector<std::string>* ALLoadRelation::GetDependesData(const std::string& szAssetPath) const {
  auto it = m_dicDependRelation.find(szAssetPath);
  return it == m_dicDependRelation.end() ? nullptr : &it->second;
}

}  // namespace hybrid
