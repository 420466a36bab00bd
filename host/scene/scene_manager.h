// The scene manager: the build list, loading and unloading scenes (single or
// additive, at once or over frames), the active scene, and notifications.
//
// Scenes are object documents (host/scene/document.h). The build list names
// the documents below the scene folder (Application::dataPath() + "/Scenes"
// unless SetSceneFolder says otherwise): the name "Scene/Splash" is the file
// Scenes/Scene/Splash.json. The list comes from SetBuildList, else from the
// JSON array of names in Scenes/build.json, else from every .json file below
// the folder in the order of their names (read once per folder;
// SetSceneFolder reads it again). A scene's path is "Assets/" + its
// name + kSceneFileExtension ("Assets/Scene/Splash.scene"); the path is what
// the build list and the notifications identify scenes by. Scenes from
// elsewhere (bundles) are offered by RegisterSceneSource under a path of
// their own; their name is that path without a leading "Assets/" and the
// extension, and their build index is -1.
//
// A scene is addressed by its name, its path (with or without the
// extension), or the last segment of its name ("Splash"), build list first,
// in list order, then the registered sources.
//
// Before anything is loaded the engine's objects live in the untitled scene
// (handle 0, name "", build index -1, loaded and active); survivors of scene
// changes (Engine::DontDestroyOnLoad) live in the scene "DontDestroyOnLoad"
// (Engine::kSurvivorScene), which is never unloaded and not counted.
//
// Loading:
// - LoadScene builds the scene at once. Single mode first builds the new
//   objects, then unloads every other loaded scene (survivors stay), makes
//   the new scene active and only then runs Awake/OnEnable of the new
//   objects. If the document cannot be read or built, an error is logged and
//   nothing changes.
// - LoadSceneAsync answers an operation at progress 0; the document is read
//   in the next end-of-frame phase (progress 0.9) and the scene is activated
//   in a later frame's end-of-frame phase, when allowSceneActivation is true
//   (false holds it at 0.9). Scene operations finish in request order: one
//   held at 0.9 holds those requested after it.
// - UnloadSceneAsync destroys the scene's objects in the next end-of-frame
//   phase. The last loaded scene cannot be unloaded (a warning, no
//   operation); unloading the active scene makes the first remaining loaded
//   scene active.
// - Notifications: for a load, after Awake/OnEnable of its objects and before
//   their Start, activeSceneChanged (when the active scene changed) then
//   sceneLoaded(scene, mode); for an unload, sceneUnloaded(scene) after its
//   objects are destroyed, then activeSceneChanged when needed. Each fires
//   once per event. A load started from Awake/OnEnable of a loading scene's
//   objects sends its own notifications first; the outer load sends no
//   sceneLoaded when that unloaded its scene, and activeSceneChanged always
//   goes from the scene last announced as active (once per change).
//
// A static facade over state that belongs to the current Engine (made on
// first use, gone with the engine). Main thread only. Calling a load from a
// component of a scene that it replaces destroys that component before the
// call returns (its memory stays valid to the end of the frame).
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/assets/asset.h"
#include "host/core/event.h"
#include "host/core/game_object.h"
#include "host/routine/async_operation.h"

namespace host {

enum class LoadSceneMode { Single = 0, Additive = 1 };
// Accepted for the layer's calls; the scene's objects are always destroyed.
enum class UnloadSceneOptions { None = 0, UnloadAllEmbeddedSceneObjects = 1 };

namespace detail {
struct SceneRecord {
  enum class State { Loading, Loaded, Unloaded };
  int handle = 0;
  std::string name;
  std::string path;
  int buildIndex = -1;
  State state = State::Loading;
  bool unloadQueued = false;
};
}  // namespace detail

// A scene as the manager knows it. A default Scene is no scene (not valid);
// a Scene stays readable (name, path, build index) after its scene is
// unloaded, but is then neither valid nor loaded.
class Scene {
 public:
  static constexpr int kInvalidHandle = std::numeric_limits<int>::min();

  Scene() = default;
  explicit Scene(std::shared_ptr<const detail::SceneRecord> record) : rec_(std::move(record)) {}

  int handle() const { return rec_ ? rec_->handle : kInvalidHandle; }
  const std::string& name() const;
  const std::string& path() const;
  int buildIndex() const { return rec_ ? rec_->buildIndex : -1; }
  bool isLoaded() const { return rec_ && rec_->state == detail::SceneRecord::State::Loaded; }
  // Known to the manager and not unloaded (a loading scene is valid).
  bool IsValid() const { return rec_ && rec_->state != detail::SceneRecord::State::Unloaded; }
  int rootCount() const;
  std::vector<std::shared_ptr<GameObject>> GetRootGameObjects() const;

  bool operator==(const Scene& o) const { return handle() == o.handle(); }

 private:
  std::shared_ptr<const detail::SceneRecord> rec_;
};

// A scene load or unload; scene() is the scene it loads or unloads.
class SceneOperation final : public AsyncOperation {
 public:
  explicit SceneOperation(Scene scene) : scene_(std::move(scene)) {}
  const Scene& scene() const { return scene_; }

 private:
  Scene scene_;
};

// Supplies a scene document on demand; nullopt when it has none.
using SceneDocumentSource = std::function<std::optional<nlohmann::json>()>;

// A scene document that arrives later (a scene inside a bundle opened
// asynchronously). Its owner sets `document` (or leaves it empty and sets
// `error`) and then completes it; progress() is shown as the load's progress
// (times 0.9) meanwhile.
class SceneDocumentRequest final : public AsyncOperation {
 public:
  std::optional<nlohmann::json> document;
  std::string error;
};

// Answers the request of a document (null when it has none). Asked once per
// load, when the load starts reading.
using AsyncSceneDocumentSource = std::function<std::shared_ptr<SceneDocumentRequest>()>;

class SceneManager {
 public:
  SceneManager() = delete;

  // The engine's scene file extension (part of scene paths).
  static constexpr std::string_view kSceneFileExtension = ".scene";

  // Where build-list documents are; "" goes back to the default.
  static void SetSceneFolder(std::string folder);
  static std::string sceneFolder();
  // Sets the build list in code (names as above); ClearBuildList goes back
  // to the scene folder's list.
  static void SetBuildList(std::vector<std::string> names);
  static void ClearBuildList();
  static int sceneCountInBuildSettings();
  // "" outside the list.
  static std::string GetScenePathByBuildIndex(int buildIndex);
  // The build index of a scene addressed as above; -1 when not in the list.
  static int GetBuildIndexByScenePath(std::string_view path);

  // Loaded scenes, in the order they were loaded (survivors not included).
  static int sceneCount();
  static Scene GetSceneAt(int index);
  static Scene GetActiveScene();
  // Only a loaded scene can become active; false otherwise.
  static bool SetActiveScene(const Scene& scene);
  // The first loaded scene addressed by `name` (as above), or no scene.
  static Scene GetSceneByName(std::string_view name);
  static Scene GetSceneByPath(std::string_view path);
  static Scene GetSceneByBuildIndex(int buildIndex);
  // The scene of a handle (GameObject::scene()), loading and survivors too.
  static Scene GetSceneByHandle(int handle);

  // Unknown scenes are logged as errors and answer no scene / null.
  static Scene LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
  static Scene LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
  static std::shared_ptr<SceneOperation> LoadSceneAsync(std::string_view name,
                                                        LoadSceneMode mode = LoadSceneMode::Single);
  static std::shared_ptr<SceneOperation> LoadSceneAsync(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
  // Null (with a warning) for a scene that is not loaded, is already being
  // unloaded, is the survivors' scene or is the last loaded scene.
  static std::shared_ptr<SceneOperation> UnloadSceneAsync(const Scene& scene,
                                                          UnloadSceneOptions options = UnloadSceneOptions::None);
  static std::shared_ptr<SceneOperation> UnloadSceneAsync(std::string_view name,
                                                          UnloadSceneOptions options = UnloadSceneOptions::None);
  static std::shared_ptr<SceneOperation> UnloadSceneAsync(int buildIndex,
                                                          UnloadSceneOptions options = UnloadSceneOptions::None);

  static Event<Scene, LoadSceneMode>& sceneLoaded();
  static Event<Scene>& sceneUnloaded();
  // (previous active scene, new active scene)
  static Event<Scene, Scene>& activeSceneChanged();

  // Offers a scene that is not in the build list under `path` (a later
  // registration of the same path replaces it). The source is asked when
  // the scene is loaded; `resolver`, when given, is asked first for the
  // scene's {"asset": path} references (a scene from a bundle resolves
  // against its own bundle). Returns a token for UnregisterSceneSource.
  static int RegisterSceneSource(std::string path, SceneDocumentSource source, AssetResolver resolver = {});
  // The same for a source that answers with a request: LoadSceneAsync
  // waits for it (the load is read in the end-of-frame phase in which the
  // request is found done, and activated in a later one as usual); LoadScene
  // takes it only when it is done at once, and otherwise fails with an
  // error line naming LoadSceneAsync.
  static int RegisterSceneSource(std::string path, AsyncSceneDocumentSource source, AssetResolver resolver = {});
  static void UnregisterSceneSource(int token);
};

}  // namespace host
