// The asset system's settings and where its files are.
//
// GameConfigSetting is the settings record: the load mode in force, the
// remote root of remote bundles, the download try count, the version and the
// scene list. It is read once from the JSON data asset
// "ManagedAssets/GameConfig" of the built-in resources:
//
//   {"ResourcesLoadModeRuntime": 2, "RemoteURL": "http://cdn.example/mab",
//    "DownloadTryTimes": 5, "Version": "1.0.0", "assetBuildRoot": "Assets/Res",
//    "m_vOtherBuildData": [], "m_vSceneData": [{"name": "Main", "path": "Assets/Scenes/Main"}]}
//
// (a missing asset gives the defaults: mode Resources, version "1.0.0", 5
// tries). GameConfig is the process-wide holder of that record, with the
// names and cached folder paths the asset system shares. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "hybrid/foundation/singletons/singleton.h"
#include "hybrid/foundation/utils/version_max.h"

namespace hybrid::ManagedAssets {

enum class ResourcesLoadMode : int32_t {
  Resources = 1,
  AssetBundle_StreamingAssets = 2,
  AssetBundle_PersistentDataPath = 3,
  AssetBundle_Remote = 4,
};

// The mode's own name ("AssetBundle_Remote"), as the log and the state dump
// show it; "?" for a value outside the list.
const char* ResourcesLoadModeName(ResourcesLoadMode mode);

class GameConfigSetting {
 public:
  struct SceneData {
    std::string name;  // scene file name without the scene extension
    std::string path;  // full scene path without the scene extension
  };

  ResourcesLoadMode ResourcesLoadModeRuntime = ResourcesLoadMode::Resources;
  std::string RemoteURL;
  int32_t DownloadTryTimes = 5;
  std::string Version;
  std::string assetBuildRoot;
  std::vector<std::string> m_vOtherBuildData;
  std::vector<SceneData> m_vSceneData;

  // The settings of a JSON object in the shape shown above; unknown members
  // are ignored, members of the wrong type keep their defaults.
  static GameConfigSetting FromJson(std::string_view json);
  static GameConfigSetting FromJsonValue(const nlohmann::json& j);

  // `Version` parsed (made on first read); no parts when it does not parse.
  const VersionNumber& version();

  // The path stored for a scene name; empty when there is none.
  std::string GetScenePathByName(const std::string& name) const;
  void ParseSceneDataDict();
  void SerizSceneDataDict();
  // Adds a scene by its full path ("Assets/Scenes/Main.unity"); a name that
  // is already there fails the check.
  void AddSceneData(const std::string& fullPath);
  void DelSceneData(const std::string& fullPath);
  void ClearSceneData();
  // Splits "dir/Name.scene" into "Name" and "dir/Name": the last segment
  // must end with a six-character scene extension (".unity"), or the check
  // fails.
  static void GetNameAndPathByFullPath(const std::string& fullPath, std::string& name, std::string& path);

 private:
  std::optional<VersionNumber> _version;
  std::map<std::string, SceneData> m_mSceneData;
};

class GameConfig : public Singleton<GameConfig> {
 public:
  static constexpr std::string_view BundleDefaultExtName = ".ab";
  static constexpr std::string_view MetaFileExtName = ".meta";
  static constexpr std::string_view AtlasHeader = "atlas";
  static constexpr std::string_view AssetBundleManifestName = "AssetBundleManifest";
  static constexpr std::string_view ConfigFileFullName = "ManagedAssets/GameConfig";
  static constexpr std::string_view ResourcesLoadModeRuntime = "ResourcesLoadModeRuntime";
  static constexpr std::string_view ResourcesLoadModeEditor = "ResourcesLoadModeEditor";
  static constexpr std::string_view SpriteAtlasFolderEditor = "Assets/ManagedAssetsSpriteAtlas";
  static constexpr std::string_view Version = "Version";
  static constexpr ResourcesLoadMode DefauLoadMode = ResourcesLoadMode::Resources;

  GameConfigSetting& gameConfigSetting() { return *gameConfigSetting_; }

  static GameConfigSetting LoadGameConfigSetting(std::string_view loadPath);
  static GameConfigSetting CreateDefaultConfig();

  ResourcesLoadMode resourceLoadMode() const { return gameConfigSetting_->ResourcesLoadModeRuntime; }
  bool isBundleMode() const;
  bool isResourcesMode() const { return resourceLoadMode() == ResourcesLoadMode::Resources; }
  bool isRemoteAssets() const { return resourceLoadMode() == ResourcesLoadMode::AssetBundle_Remote; }
  const VersionNumber& version() { return gameConfigSetting_->version(); }
  const std::string& assetBuildRoot() const { return gameConfigSetting_->assetBuildRoot; }
  bool isEditorMode() const { return false; }

  // The host's folders with forward slashes, computed on first read.
  static const std::string& CurrentDirectory();
  static const std::string& dataPath();
  static const std::string& streamingAssetsPath();
  static const std::string& persistentDataPath();
  static const std::string& temporaryCachePath();
  static const std::string& streamingAssetsPathMAB();  // streamingAssetsPath + "/MAB"
  // Forgets the cached folders (tests that move the host's folders).
  static void ResetPathsForTests();

 protected:
  void Initialize() override;
  void UnInitialize() override { gameConfigSetting_.reset(); }

 private:
  friend class Singleton<GameConfig>;
  GameConfig() = default;
  std::optional<GameConfigSetting> gameConfigSetting_;
};

}  // namespace hybrid::ManagedAssets
