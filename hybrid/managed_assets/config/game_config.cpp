/*
 * Turns the settings JSON into a record and answers questions about load mode, scenes and folders
 * from it. Loading starts from built-in defaults, lets an asset replace them, and then indexes the
 * scenes. Scenes live twice: in a list, which is what the JSON fills, and in a map by name, which
 * lookups use. ParseSceneDataDict rebuilds the map from the list and SerizSceneDataDict the list
 * from the map, so code that changes one directly must call the matching method. Folder paths are
 * cached separately, for the whole process.
 */
#include "hybrid/managed_assets/config/game_config.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "host/assets/asset.h"
#include "host/assets/resources.h"
#include "host/core/engine.h"
#include "host/platform/application.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/managed_assets/config/utility.h"

namespace hybrid::ManagedAssets {

namespace {

// Conversion finishes before the assignment, so a failed one leaves `into` whole: a string list
// with one number in it keeps its default, not half the entries.
template <class T>
void Take(const nlohmann::json& j, const char* key, T& into) {
  auto it = j.find(key);
  if (it == j.end()) return;
  try {
    into = it->get<T>();
  } catch (const nlohmann::json::exception&) {
  }
}

constexpr size_t kSceneExtensionLength = 6;  // ".unity"

}  // namespace

GameConfigSetting GameConfigSetting::FromJson(std::string_view json) {
  // With exceptions off, malformed text parses to a discarded value; that is not an object, so the
  // result is a default record.
  return FromJsonValue(nlohmann::json::parse(json, nullptr, false));
}

GameConfigSetting GameConfigSetting::FromJsonValue(const nlohmann::json& j) {
  GameConfigSetting s;
  if (!j.is_object()) return s;
  int32_t mode = static_cast<int32_t>(s.ResourcesLoadModeRuntime);
  Take(j, "ResourcesLoadModeRuntime", mode);
  // The mode is read as a plain integer and cast only within the enum's range, so 7 leaves
  // Resources in force.
  if (mode >= 1 && mode <= 4) s.ResourcesLoadModeRuntime = static_cast<ResourcesLoadMode>(mode);
  Take(j, "RemoteURL", s.RemoteURL);
  Take(j, "DownloadTryTimes", s.DownloadTryTimes);
  Take(j, "Version", s.Version);
  Take(j, "assetBuildRoot", s.assetBuildRoot);
  Take(j, "m_vOtherBuildData", s.m_vOtherBuildData);
  if (auto it = j.find("m_vSceneData"); it != j.end() && it->is_array())
    for (const auto& e : *it) {
      if (!e.is_object()) continue;
      SceneData d;
      Take(e, "name", d.name);
      Take(e, "path", d.path);
      s.m_vSceneData.push_back(std::move(d));
    }
  return s;
}

// The parsed value is kept, and copied along with the record, so changing `Version` after the
// first call has no effect here.
const VersionNumber& GameConfigSetting::version() {
  if (!_version) _version = ParseVersionText(Version).version.value_or(VersionNumber{});
  return *_version;
}

std::string GameConfigSetting::GetScenePathByName(const std::string& name) const {
  auto it = m_mSceneData.find(name);
  return it == m_mSceneData.end() ? std::string() : it->second.path;
}

// Unnamed entries stay in the list but cannot be looked up; of two entries with the same name, the
// later one wins in the map.
void GameConfigSetting::ParseSceneDataDict() {
  m_mSceneData.clear();
  for (const auto& d : m_vSceneData)
    if (!d.name.empty()) m_mSceneData[d.name] = d;
}

// The rebuilt list comes out in name order, without the unnamed and duplicate entries that the map
// never held.
void GameConfigSetting::SerizSceneDataDict() {
  m_vSceneData.clear();
  for (const auto& [name, d] : m_mSceneData) m_vSceneData.push_back(d);
}

void GameConfigSetting::AddSceneData(const std::string& fullPath) {
  std::string name, path;
  GetNameAndPathByFullPath(fullPath, name, path);
  // Names are unique across folders: "Assets/A/Main.unity" and "Assets/B/Main.unity" both yield
  // "Main". The check comes before either container changes, which keeps the two in step.
  TCK::CHECK(!m_mSceneData.contains(name), "scene name already present: " + name,
             "Plugins/Hybrid/ManagedAssets/AssetLoadUtility/GameConfigSetting", 115, "AddSceneData");
  SceneData d{name, path};
  m_mSceneData[name] = d;
  m_vSceneData.push_back(d);
}

void GameConfigSetting::DelSceneData(const std::string& fullPath) {
  std::string name, path;
  GetNameAndPathByFullPath(fullPath, name, path);
  if (m_mSceneData.erase(name) == 0) return;
  // The map holds a name once, but a loaded list may repeat it, so every match goes.
  std::erase_if(m_vSceneData, [&](const SceneData& d) { return d.name == name; });
}

void GameConfigSetting::ClearSceneData() {
  m_mSceneData.clear();
  m_vSceneData.clear();
}

// For "Assets/Scenes/Main.unity" the last segment is "Main.unity"; dropping six characters gives
// the name "Main" and the path "Assets/Scenes/Main". Only a forward slash separates segments;
// without one, name and path are equal.
void GameConfigSetting::GetNameAndPathByFullPath(const std::string& fullPath, std::string& name, std::string& path) {
  const size_t slash = fullPath.rfind('/');
  const std::string last = slash == std::string::npos ? fullPath : fullPath.substr(slash + 1);
  TCK::CHECK(last.size() >= kSceneExtensionLength && last.ends_with(".unity"), "not a scene path: " + fullPath,
             "Plugins/Hybrid/ManagedAssets/AssetLoadUtility/GameConfigSetting", 99, "GetNameAndPathByFullPath");
  name = last.substr(0, last.size() - kSceneExtensionLength);
  path = fullPath.substr(0, fullPath.size() - kSceneExtensionLength);
}

// Fills the optional that the accessors dereference, so they may be used only from here until
// UnInitialize resets it.
void GameConfig::Initialize() { gameConfigSetting_ = LoadGameConfigSetting(ConfigFileFullName); }

GameConfigSetting GameConfig::LoadGameConfigSetting(std::string_view loadPath) {
  GameConfigSetting s = CreateDefaultConfig();
  if (host::Engine::CurrentOrNull() != nullptr) {
    // An asset replaces the whole default record instead of merging into it, so one without
    // "Version" leaves that text empty, not "1.0.0". Without a running engine the defaults stay.
    if (auto data = host::Resources::Load<host::DataAsset>(loadPath))
      s = GameConfigSetting::FromJsonValue(data->data());
    else if (auto text = host::Resources::Load<host::TextAsset>(loadPath))
      s = GameConfigSetting::FromJson(text->text());
  }
  s.ParseSceneDataDict();
  return s;
}

GameConfigSetting GameConfig::CreateDefaultConfig() {
  GameConfigSetting s;
  s.ResourcesLoadModeRuntime = ResourcesLoadMode::Resources;
  s.Version = "1.0.0";
  s.DownloadTryTimes = 5;
  return s;
}

bool GameConfig::isBundleMode() const {
  const ResourcesLoadMode m = resourceLoadMode();
  return m == ResourcesLoadMode::AssetBundle_StreamingAssets || m == ResourcesLoadMode::AssetBundle_PersistentDataPath ||
         m == ResourcesLoadMode::AssetBundle_Remote;
}

namespace {
struct CachedPaths {
  std::optional<std::string> current, data, streaming, persistent, cache, mab;
};
CachedPaths& Paths() {
  static CachedPaths paths;
  return paths;
}
// Runs `make` only while the slot is empty. The returned reference points into the slot, so it
// must not be held across ResetPathsForTests.
template <class F>
const std::string& Cached(std::optional<std::string>& slot, F make) {
  if (!slot) slot = Utility::LeftSlash(make());
  return *slot;
}
}  // namespace

const std::string& GameConfig::CurrentDirectory() {
  return Cached(Paths().current, [] { return std::filesystem::current_path().generic_string(); });
}
const std::string& GameConfig::dataPath() { return Cached(Paths().data, [] { return host::Application::dataPath(); }); }
const std::string& GameConfig::streamingAssetsPath() {
  return Cached(Paths().streaming, [] { return host::Application::streamingAssetsPath(); });
}
const std::string& GameConfig::persistentDataPath() {
  return Cached(Paths().persistent, [] { return host::Application::persistentDataPath(); });
}
const std::string& GameConfig::temporaryCachePath() {
  return Cached(Paths().cache, [] { return host::Application::temporaryCachePath(); });
}
const std::string& GameConfig::streamingAssetsPathMAB() {
  // Built on the cached streaming path, so the first call fills that slot as well.
  return Cached(Paths().mab, [] { return streamingAssetsPath() + "/MAB"; });
}
void GameConfig::ResetPathsForTests() { Paths() = CachedPaths{}; }

const char* ResourcesLoadModeName(ResourcesLoadMode mode) {
  // Without a default case, compiler warnings can point out an enumerator that has no name here.
  switch (mode) {
    case ResourcesLoadMode::Resources: return "Resources";
    case ResourcesLoadMode::AssetBundle_StreamingAssets: return "AssetBundle_StreamingAssets";
    case ResourcesLoadMode::AssetBundle_PersistentDataPath: return "AssetBundle_PersistentDataPath";
    case ResourcesLoadMode::AssetBundle_Remote: return "AssetBundle_Remote";
  }
  return "?";
}

}  // namespace hybrid::ManagedAssets
