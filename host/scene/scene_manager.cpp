/*
 * Implements scene loading, unloading and lookup on top of the JSON documents of document.h. The
 * public calls forward to the current engine's SceneSystem, which resolves a name or index against
 * the build list and then the registered sources, reads the document and builds its objects.
 * LoadScene does all of this inside the call. The async calls only queue an operation, and an
 * end-of-frame hook reads and finishes the queue in request order. A Scene shares its record with
 * the system, so its name and state stay readable after the scene is unloaded.
 */
#include "host/scene/scene_manager.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "host/assets/resources.h"
#include "host/core/engine.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/scene/document.h"

namespace host {

namespace fs = std::filesystem;
using State = detail::SceneRecord::State;

// Returns a reference, so a Scene without a record answers with a static empty string rather than
// a temporary that would dangle.
const std::string& Scene::name() const {
  static const std::string empty;
  return rec_ ? rec_->name : empty;
}

const std::string& Scene::path() const {
  static const std::string empty;
  return rec_ ? rec_->path : empty;
}

// An invalid scene, or a call while no engine exists, counts as having no roots.
int Scene::rootCount() const {
  auto* engine = Engine::CurrentOrNull();
  if (!engine || !IsValid()) return 0;
  return static_cast<int>(engine->RootsOfScene(rec_->handle).size());
}

std::vector<std::shared_ptr<GameObject>> Scene::GetRootGameObjects() const {
  std::vector<std::shared_ptr<GameObject>> out;
  auto* engine = Engine::CurrentOrNull();
  if (!engine || !IsValid()) return out;
  // The engine lists plain pointers; shared() turns each into an owner, so the caller's list keeps
  // the objects' memory alive.
  for (GameObject* go : engine->RootsOfScene(rec_->handle)) out.push_back(go->shared());
  return out;
}

namespace {

constexpr std::string_view kAssetsPrefix = "Assets/";

std::string Slashes(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// A query or path reduced to the form of scene names.
std::string Canonical(std::string_view query) {
  // Slashes are unified first so the prefix test also matches backslash paths: "Assets\Levels\One"
  // becomes "Levels/One". A short name such as "One" passes through unchanged.
  std::string s = Slashes(query);
  if (s.ends_with(SceneManager::kSceneFileExtension)) s.resize(s.size() - SceneManager::kSceneFileExtension.size());
  if (s.starts_with(kAssetsPrefix)) s.erase(0, kAssetsPrefix.size());
  return s;
}

// "Levels/One" gives "One", and a name without a slash is returned whole. The result is a view
// into the argument, which must outlive it.
std::string_view LastSegment(std::string_view name) {
  auto slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// A build-list name that stays inside the scene folder, or nullopt.
std::optional<std::string> CheckedName(std::string_view raw) {
  std::string name = Slashes(raw);
  // The order matters: ".json" goes first, so a name ending in the scene extension followed by
  // ".json" loses both. The strict size test keeps a name that is nothing but an extension from
  // becoming empty.
  for (std::string_view ext : {std::string_view(".json"), SceneManager::kSceneFileExtension})
    if (name.size() > ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
  if (name.starts_with(kAssetsPrefix)) name.erase(0, kAssetsPrefix.size());
  // Joining an absolute or drive-qualified path to the folder with fs::path would replace the
  // folder instead of extending it, so names starting with a slash or having a colon as second
  // character are refused.
  bool bad = name.empty() || name.front() == '/' || (name.size() >= 2 && name[1] == ':') ||
             name.find('\0') != std::string::npos;
  // The bound is <= so that a trailing slash is seen as an empty last segment: for "a/" the second
  // round starts at 2, finds "" and refuses the name. Empty, "." and ".." segments are all
  // refused.
  for (size_t start = 0; !bad && start <= name.size();) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string_view seg(name.data() + start, slash - start);
    if (seg.empty() || seg == "." || seg == "..") bad = true;
    start = slash + 1;
  }
  if (bad) {
    Debug::LogError("SceneManager: refused scene name \"" + std::string(raw) + "\" (it must stay inside the scene folder)");
    return std::nullopt;
  }
  return name;
}

// The reverse of Canonical: for a checked name, Canonical(PathOfName(name)) gives the name back.
std::string PathOfName(const std::string& name) {
  return std::string(kAssetsPrefix) + name + std::string(SceneManager::kSceneFileExtension);
}

std::optional<nlohmann::json> ParseDocumentFile(const fs::path& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = "cannot open " + file.generic_string();
    return std::nullopt;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  // The last argument turns exceptions off, so malformed text comes back as a discarded value and
  // is reported through `error`. On success `error` is left untouched.
  auto doc = nlohmann::json::parse(buffer.str(), nullptr, false);
  if (doc.is_discarded()) {
    *error = file.generic_string() + " is not valid JSON";
    return std::nullopt;
  }
  return doc;
}

// What a query resolved to: enough to read the document later.
struct SceneEntry {
  std::string name;
  std::string path;
  // Stays -1 for a registered scene, which has no place in the build list. ReadDocument tries
  // asyncSource, then source, then file, so whichever of these is set decides where the document
  // comes from.
  int buildIndex = -1;
  fs::path file;                         // build-list scenes
  SceneDocumentSource source;            // registered scenes
  AsyncSceneDocumentSource asyncSource;  // registered scenes answering later
  AssetResolver resolver;                // registered scenes
};

// One queued request. An Unload uses only the operation and the record; the entry, document and
// request fields serve loads.
struct PendingOp {
  enum class Kind { Load, Unload } kind = Kind::Load;
  std::shared_ptr<SceneOperation> op;
  std::shared_ptr<detail::SceneRecord> record;
  LoadSceneMode mode = LoadSceneMode::Single;
  SceneEntry entry;
  // Still empty once preparedFrame is set means that reading failed; Process then drops the record
  // instead of activating it.
  std::optional<nlohmann::json> document;
  std::shared_ptr<SceneDocumentRequest> request;  // an async source's answer
  int requestFrame = 0;
  // The frame in which reading ended, with or without success. Negative means the load still has
  // to be read or waits for its source.
  int preparedFrame = -1;
};

// Holds the scene state of one engine. A record enters records_ when a load starts and loaded_
// when it is activated, and leaves both on unload. Handles count up from 1 and are not reused, so
// an old handle cannot come to mean a newer scene.
class SceneSystem {
 public:
  explicit SceneSystem(Engine& engine) : engine_(engine) {
    Resources::InstallDocumentResolver();
    // Handle 0 is the nameless scene that exists from the start, so there is a loaded and active
    // scene before the first load.
    auto untitled = std::make_shared<detail::SceneRecord>();
    untitled->handle = 0;
    untitled->state = State::Loaded;
    records_[0] = untitled;
    loaded_.push_back(untitled);
    // The survivors' scene is put in records_ but not in loaded_: it can be found by handle, yet
    // it is not counted, not found by name and not unloaded by a Single load.
    survivors_ = std::make_shared<detail::SceneRecord>();
    survivors_->handle = Engine::kSurvivorScene;
    survivors_->name = "DontDestroyOnLoad";
    survivors_->state = State::Loaded;
    records_[Engine::kSurvivorScene] = survivors_;
    announcedActive_ = untitled;
    // The hook captures `this`, which is why the destructor has to remove it.
    hook_ = engine_.AddHook(FramePhase::EndOfFrame, [this] { Process(); });
  }
  ~SceneSystem() { engine_.RemoveHook(hook_); }
  SceneSystem(const SceneSystem&) = delete;
  SceneSystem& operator=(const SceneSystem&) = delete;

  Event<Scene, LoadSceneMode> sceneLoaded;
  Event<Scene> sceneUnloaded;
  Event<Scene, Scene> activeSceneChanged;

  // ---- folder and build list ----

  void SetFolder(std::string folder) {
    folder_ = std::move(folder);
    // Forgetting the scanned folder forces a new scan even when the same folder is set again.
    cachedFolder_.reset();
  }
  fs::path Folder() const {
    // Without an explicit folder, "Scenes" under the data path is used. An empty result means
    // there is no folder, and BuildList then yields no scenes unless a list was set from code.
    if (!folder_.empty()) return fs::path(folder_);
    std::string data = Application::dataPath();
    return data.empty() ? fs::path() : fs::path(data) / "Scenes";
  }
  void SetBuildList(std::vector<std::string> names) {
    std::vector<std::string> checked;
    // Refused names are dropped and later ones move up: {"A", "../B", "C"} gives A index 0 and C
    // index 1.
    for (auto& n : names)
      if (auto c = CheckedName(n)) checked.push_back(std::move(*c));
    codeList_ = std::move(checked);
  }
  void ClearBuildList() {
    codeList_.reset();
    cachedFolder_.reset();
  }

  // A list set from code wins over the folder. Otherwise the folder is read once and remembered,
  // even when that gave nothing, so files added later show up only after SetFolder or
  // ClearBuildList. The reference points at a member that those calls can change.
  const std::vector<std::string>& BuildList() {
    if (codeList_) return *codeList_;
    fs::path folder = Folder();
    if (cachedFolder_ && *cachedFolder_ == folder) return folderList_;
    cachedFolder_ = folder;
    folderList_.clear();
    if (folder.empty()) return folderList_;
    std::error_code ec;
    fs::path listFile = folder / "build.json";
    // A build.json decides both content and order. If it is malformed the list stays empty; the
    // folder is not scanned as a substitute.
    if (fs::is_regular_file(listFile, ec)) {
      std::string error;
      auto list = ParseDocumentFile(listFile, &error);
      if (!list || !list->is_array()) {
        Debug::LogError("SceneManager: " + listFile.generic_string() + " is not a JSON array of scene names" +
                        (error.empty() ? "" : ": " + error));
        return folderList_;
      }
      for (const auto& item : *list) {
        if (!item.is_string()) {
          Debug::LogError("SceneManager: " + listFile.generic_string() + " lists a scene that is not a name");
          continue;
        }
        if (auto c = CheckedName(item.get<std::string>())) folderList_.push_back(std::move(*c));
      }
      return folderList_;
    }
    if (!fs::is_directory(folder, ec)) return folderList_;
    // The error_code overloads keep a directory that cannot be read from throwing; an error while
    // advancing ends the scan with the names found so far.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec) || it->path().extension() != ".json") continue;
      std::string rel = it->path().lexically_relative(folder).generic_string();
      if (ec || rel == "build.json") continue;
      // Cuts the five characters of ".json": "Levels/One.json" is listed as "Levels/One".
      rel.resize(rel.size() - 5);
      folderList_.push_back(std::move(rel));
    }
    // Directory iteration has no defined order, so sorting is what keeps build indexes the same
    // from run to run.
    std::sort(folderList_.begin(), folderList_.end());
    return folderList_;
  }

  std::optional<SceneEntry> EntryOfIndex(int index) {
    const auto& list = BuildList();
    if (index < 0 || index >= static_cast<int>(list.size())) return std::nullopt;
    SceneEntry e;
    e.name = list[index];
    e.path = PathOfName(e.name);
    e.buildIndex = index;
    // Names set from code are read from the scene folder as well. Whether the file exists is not
    // checked here; a missing one fails when the document is read.
    e.file = Folder() / (e.name + ".json");
    return e;
  }

  std::optional<SceneEntry> Resolve(std::string_view query) {
    std::string q = Canonical(query);
    if (q.empty()) return std::nullopt;
    const auto& list = BuildList();
    // Full names are tried everywhere before short ones. With the list {"A/One", "One"}, the query
    // "One" gives index 1, because the exact match comes before the last segment of "A/One".
    // Within a pass the build list comes before the sources, and the first hit wins.
    for (int pass = 0; pass < 2; ++pass) {
      // A query containing a slash can never equal a last segment, so the second pass would be
      // wasted.
      if (pass == 1 && q.find('/') != std::string::npos) break;
      auto hit = [&](const std::string& name) { return pass == 0 ? name == q : LastSegment(name) == q; };
      for (size_t i = 0; i < list.size(); ++i)
        if (hit(list[i])) return EntryOfIndex(static_cast<int>(i));
      for (const auto& s : sources_)
        if (hit(s.name)) {
          SceneEntry e;
          e.name = s.name;
          e.path = s.path;
          e.source = s.source;
          e.asyncSource = s.asyncSource;
          e.resolver = s.resolver;
          return e;
        }
    }
    return std::nullopt;
  }

  // Gives -1 both for an unknown scene and for one that only a registered source offers.
  int BuildIndexOf(std::string_view query) {
    auto e = Resolve(query);
    return e ? e->buildIndex : -1;
  }

  // ---- sources ----

  int RegisterSource(std::string path, SceneDocumentSource source, AsyncSceneDocumentSource asyncSource,
                     AssetResolver resolver) {
    // Registering a path again replaces the earlier source, and the earlier token then removes
    // nothing. Slashes are unified before the comparison so both spellings of a path count as the
    // same.
    path = Slashes(path);
    std::erase_if(sources_, [&](const Source& s) { return s.path == path; });
    int token = nextSource_++;
    sources_.push_back({token, path, Canonical(path), std::move(source), std::move(asyncSource), std::move(resolver)});
    return token;
  }
  void UnregisterSource(int token) {
    std::erase_if(sources_, [&](const Source& s) { return s.token == token; });
  }

  // ---- queries ----

  const std::vector<std::shared_ptr<detail::SceneRecord>>& Loaded() const { return loaded_; }

  // Also finds scenes that are still loading, and the survivors' scene, since both are in
  // records_.
  Scene ByHandle(int handle) const {
    auto it = records_.find(handle);
    return it == records_.end() ? Scene() : Scene(it->second);
  }
  Scene Active() const { return ByHandle(engine_.activeScene()); }

  Scene FindLoaded(std::string_view query, bool byPathOnly) const {
    std::string raw = Slashes(query);
    std::string q = Canonical(query);
    // Handle 0 is skipped because its name and path are empty and an empty query would match it.
    // If a scene is loaded more than once, the copy loaded first is returned.
    for (const auto& r : loaded_)
      if (r->handle != 0 && (r->path == raw || r->name == q)) return Scene(r);
    if (!byPathOnly && q.find('/') == std::string::npos)
      for (const auto& r : loaded_)
        if (r->handle != 0 && LastSegment(r->name) == q) return Scene(r);
    return Scene();
  }

  Scene FindLoadedByIndex(int index) const {
    // Scenes from registered sources carry index -1, so a negative query must be turned away
    // before the comparison.
    if (index < 0) return Scene();
    for (const auto& r : loaded_)
      if (r->buildIndex == index) return Scene(r);
    return Scene();
  }

  // Refuses a scene that is not loaded, and the survivors' scene. Choosing the scene that is
  // already active succeeds without an event.
  bool SetActive(const Scene& scene) {
    auto it = records_.find(scene.handle());
    if (!scene.isLoaded() || it == records_.end() || it->second == survivors_) return false;
    if (engine_.activeScene() == scene.handle()) return true;
    engine_.SetActiveScene(scene.handle());
    AnnounceActive();
    return true;
  }

  // ---- loading ----

  Scene LoadNow(const std::optional<SceneEntry>& entry, std::string_view query, LoadSceneMode mode) {
    if (!entry) {
      LogUnknown(query);
      return Scene();
    }
    // The record exists before its document is read, so each failure path has to mark it Unloaded
    // and take it out of records_ again.
    auto record = NewRecord(*entry);
    std::string error;
    auto doc = ReadDocument(*entry, &error);
    if (!doc) {
      record->state = State::Unloaded;
      records_.erase(record->handle);
      Debug::LogError("SceneManager: scene '" + entry->name + "' could not be loaded: " + error);
      return Scene();
    }
    // Activate logs its own failure and removes the record. Even on success the returned scene may
    // be unloaded already, if an Awake in it loaded another scene in Single mode.
    return Activate(record, *doc, mode, entry->resolver) ? Scene(record) : Scene();
  }

  std::shared_ptr<SceneOperation> LoadLater(const std::optional<SceneEntry>& entry, std::string_view query,
                                            LoadSceneMode mode) {
    if (!entry) {
      LogUnknown(query);
      return nullptr;
    }
    // The record is made at once so that the operation can hand out its Scene while it is loading.
    // The entry is copied into the queue, so later changes to the build list or the sources do not
    // affect this load.
    auto record = NewRecord(*entry);
    PendingOp p;
    p.kind = PendingOp::Kind::Load;
    p.op = std::make_shared<SceneOperation>(Scene(record));
    p.record = record;
    p.mode = mode;
    p.entry = *entry;
    p.requestFrame = engine_.time().frameCount;
    queue_.push_back(std::move(p));
    return queue_.back().op;
  }

  std::shared_ptr<SceneOperation> UnloadLater(const Scene& scene) {
    auto it = records_.find(scene.handle());
    std::shared_ptr<detail::SceneRecord> record = it == records_.end() ? nullptr : it->second;
    if (!record || record->state != State::Loaded || record == survivors_) {
      Debug::LogWarning("SceneManager: cannot unload scene '" + scene.name() + "': it is not a loaded scene");
      return nullptr;
    }
    if (record->unloadQueued) {
      Debug::LogWarning("SceneManager: scene '" + record->name + "' is already being unloaded");
      return nullptr;
    }
    // Counts the loaded scenes that would remain, leaving out those already queued to go. With A
    // and B loaded and A queued, unloading B finds 0 and is refused. Scenes still loading do not
    // count.
    size_t staying = std::count_if(loaded_.begin(), loaded_.end(),
                                   [&](const auto& r) { return r != record && !r->unloadQueued; });
    if (staying == 0) {
      Debug::LogWarning("SceneManager: cannot unload scene '" + record->name + "': it is the last loaded scene");
      return nullptr;
    }
    // Set now rather than when the queue runs, so that further requests in the same frame see it.
    record->unloadQueued = true;
    PendingOp p;
    p.kind = PendingOp::Kind::Unload;
    p.op = std::make_shared<SceneOperation>(Scene(record));
    p.record = record;
    p.requestFrame = engine_.time().frameCount;
    queue_.push_back(std::move(p));
    return queue_.back().op;
  }

 private:
  struct Source {
    int token;
    std::string path;
    std::string name;
    SceneDocumentSource source;
    AsyncSceneDocumentSource asyncSource;
    AssetResolver resolver;
  };

  static void LogUnknown(std::string_view query) {
    Debug::LogError("SceneManager: scene '" + std::string(query) +
                    "' could not be loaded: it is not in the build list and no scene source offers it");
  }

  // Adds the record as Loading to records_ only; Activate moves it on to loaded_.
  std::shared_ptr<detail::SceneRecord> NewRecord(const SceneEntry& entry) {
    auto r = std::make_shared<detail::SceneRecord>();
    r->handle = nextHandle_++;
    r->name = entry.name;
    r->path = entry.path;
    r->buildIndex = entry.buildIndex;
    r->state = State::Loading;
    records_[r->handle] = r;
    return r;
  }

  // Asks an async source for its request; null (with `error`) when it fails
  // or has none.
  static std::shared_ptr<SceneDocumentRequest> AskAsync(const SceneEntry& entry, std::string* error) {
    std::shared_ptr<SceneDocumentRequest> request;
    try {
      request = entry.asyncSource();
    } catch (const std::exception& e) {
      *error = std::string("its source failed: ") + e.what();
      return nullptr;
    }
    if (!request) *error = "its source has no document";
    return request;
  }

  // The document of a finished request, checked like any other.
  static std::optional<nlohmann::json> TakeAnswer(SceneDocumentRequest& request, std::string* error) {
    if (!request.document) {
      *error = request.error.empty() ? "its source has no document" : "its source failed: " + request.error;
      return std::nullopt;
    }
    // Moves the document out of the request, so an answer can be taken only once.
    return CheckedDocument(std::move(request.document), error);
  }

  static std::optional<nlohmann::json> CheckedDocument(std::optional<nlohmann::json> doc, std::string* error) {
    // Needs an optional that holds a value. contains() comes before operator[], which would insert
    // a missing key into a non-const object.
    if (!doc->is_object() || !doc->contains("objects") || !(*doc)["objects"].is_array()) {
      *error = "the document has no \"objects\" array";
      return std::nullopt;
    }
    return doc;
  }

  static std::optional<nlohmann::json> ReadDocument(const SceneEntry& entry, std::string* error) {
    std::optional<nlohmann::json> doc;
    if (entry.asyncSource) {
      auto request = AskAsync(entry, error);
      if (!request) return std::nullopt;
      // An immediate load cannot wait, so an async source serves it only if its request is already
      // finished when it is returned.
      if (!request->isDone()) {
        *error = "its source answers later; load it with LoadSceneAsync";
        return std::nullopt;
      }
      return TakeAnswer(*request, error);
    }
    if (entry.source) {
      try {
        doc = entry.source();
      } catch (const std::exception& e) {
        *error = std::string("its source failed: ") + e.what();
        return std::nullopt;
      }
      if (!doc) {
        *error = "its source has no document";
        return std::nullopt;
      }
    } else {
      doc = ParseDocumentFile(entry.file, error);
      if (!doc) return std::nullopt;
    }
    if (!doc->is_object() || !doc->contains("objects") || !(*doc)["objects"].is_array()) {
      *error = "the document has no \"objects\" array";
      return std::nullopt;
    }
    return doc;
  }

  // Builds the scene's objects, replaces the other scenes in single mode and
  // announces the load. False (logged, nothing changed) when building fails.
  bool Activate(const std::shared_ptr<detail::SceneRecord>& record, const nlohmann::json& doc, LoadSceneMode mode,
                const AssetResolver& resolver) {
    const int previousActive = engine_.activeScene();
    std::vector<std::shared_ptr<GameObject>> roots;
    // BuildDocument creates objects in the active scene, so the new scene is made active for the
    // build alone. The lifecycle is suspended meanwhile so that no Awake runs while the old scenes
    // are still there.
    engine_.SuspendLifecycle();
    engine_.SetActiveScene(record->handle);
    try {
      roots = BuildDocument(doc, nullptr, resolver);
    } catch (const std::exception& e) {
      engine_.SetActiveScene(previousActive);
      engine_.ResumeLifecycle();
      record->state = State::Unloaded;
      records_.erase(record->handle);
      Debug::LogError("SceneManager: scene '" + record->name + "' could not be built: " + e.what());
      return false;
    }
    // The former active scene is put back before the old ones are unloaded, so handlers running
    // during the unload do not see the new scene as active.
    engine_.SetActiveScene(previousActive);
    engine_.ResumeLifecycle();

    if (mode == LoadSceneMode::Single) {
      // Walks a copy because UnloadNow erases from loaded_. The state test skips scenes that a
      // handler has unloaded in the meantime. No successor is chosen, as the new scene becomes
      // active just below.
      for (auto& other : std::vector<std::shared_ptr<detail::SceneRecord>>(loaded_))
        if (other != record && other->state == State::Loaded) UnloadNow(other, false);
    }
    record->state = State::Loaded;
    loaded_.push_back(record);
    if (mode == LoadSceneMode::Single) engine_.SetActiveScene(record->handle);
    // RefreshHierarchy is what lets Awake and OnEnable run now. An earlier root's handler may
    // destroy a later root, hence the check; `roots` keeps the memory valid for it.
    for (auto& root : roots)
      if (Object::IsAlive(root.get())) root->RefreshHierarchy();
    // Awake or OnEnable above may have loaded another scene, which announced
    // itself and may have unloaded this one.
    if (engine_.activeScene() != previousActive) AnnounceActive();
    // Listeners hear activeSceneChanged before sceneLoaded, and no sceneLoaded for a scene that
    // its own handlers have already unloaded.
    if (record->state == State::Loaded) sceneLoaded.Invoke(Scene(record), mode);
    return true;
  }

  // Destroys the scene's objects and announces the unload. With
  // `chooseActive`, an unloaded active scene hands over to the first loaded.
  void UnloadNow(const std::shared_ptr<detail::SceneRecord>& record, bool chooseActive) {
    // A second call for the same scene does nothing, for example when a queued unload runs after a
    // Single load has removed it.
    if (record->state != State::Loaded) return;
    std::erase(loaded_, record);
    // Objects made by OnDestroy handlers in this scene go too.
    for (int pass = 0; pass < 8; ++pass) {
      // The roots are fetched anew in each pass to catch newly made objects. The limit of 8 passes
      // keeps a handler that creates an object on every destroy from looping forever.
      auto roots = engine_.RootsOfScene(record->handle);
      if (roots.empty()) break;
      for (GameObject* root : roots) engine_.DestroyImmediate(root);
    }
    record->state = State::Unloaded;
    record->unloadQueued = false;
    records_.erase(record->handle);
    bool handedOver = false;
    if (chooseActive && engine_.activeScene() == record->handle && !loaded_.empty()) {
      // The front of loaded_ is the scene that has been loaded longest.
      engine_.SetActiveScene(loaded_.front()->handle);
      handedOver = true;
    }
    // The record has left records_ by now, but the event's Scene shares it, so listeners can still
    // read its name and path.
    sceneUnloaded.Invoke(Scene(record));
    if (handedOver) AnnounceActive();
  }

  // activeSceneChanged from the scene listeners last heard of to the active
  // one, unless that is the same: a load nested in another load's Awake
  // announces the change once, and never twice.
  void AnnounceActive() {
    auto it = records_.find(engine_.activeScene());
    if (it == records_.end() || it->second == announcedActive_) return;
    // The new scene is stored before the listeners run, so a listener that changes the active
    // scene again reports the right previous one.
    Scene previous(std::exchange(announcedActive_, it->second));
    activeSceneChanged.Invoke(previous, Scene(it->second));
  }

  void Prepare(PendingOp& p) {
    std::string error;
    if (p.entry.asyncSource) {
      // Asked once; the load is read in the end-of-frame phase that finds
      // the answer done.
      if (!p.request && p.preparedFrame < 0) {
        p.request = AskAsync(p.entry, &error);
        if (!p.request) {
          Debug::LogError("SceneManager: scene '" + p.entry.name + "' could not be loaded: " + error);
          // A failure is marked as prepared too; otherwise Process would never take the load off
          // the queue and its operation would never complete.
          p.preparedFrame = engine_.time().frameCount;
          p.op->SetProgress(0.9f);
          return;
        }
      }
      if (!p.request->isDone()) {
        // Reading covers the first 0.9 of the progress and activation the rest: a source at 0.5
        // shows as 0.45.
        p.op->SetProgress(0.9f * std::clamp(p.request->progress(), 0.0f, 1.0f));
        return;
      }
      p.document = TakeAnswer(*p.request, &error);
      p.request.reset();
    } else {
      p.document = ReadDocument(p.entry, &error);
    }
    if (!p.document) Debug::LogError("SceneManager: scene '" + p.entry.name + "' could not be loaded: " + error);
    p.preparedFrame = engine_.time().frameCount;
    p.op->SetProgress(0.9f);
  }

  static void Finish(PendingOp& p) {
    // An exception thrown by Complete is logged here so that the operations behind this one still
    // run.
    try {
      p.op->Complete();
    } catch (...) {
      Debug::LogException(std::current_exception());
    }
  }

  // The end-of-frame step: read documents of new loads, then finish
  // operations in request order while the first one is ready.
  void Process() {
    if (queue_.empty()) return;
    const int frame = engine_.time().frameCount;
    // Goes by index because a source called from Prepare may queue more operations, and growing a
    // deque invalidates its iterators but not references to its elements. Loads behind a blocked
    // head are read as well.
    for (size_t i = 0; i < queue_.size(); ++i)
      if (queue_[i].kind == PendingOp::Kind::Load && queue_[i].preparedFrame < 0) Prepare(queue_[i]);
    while (!queue_.empty()) {
      PendingOp& head = queue_.front();
      if (head.kind == PendingOp::Kind::Load) {
        // A load read in frame 10 is activated at the end of frame 11 at the earliest. A head that
        // is not ready, or is held by allowSceneActivation, also holds back everything behind it,
        // unloads included.
        if (head.preparedFrame < 0 || head.preparedFrame >= frame || !head.op->allowSceneActivation) break;
        // Moved out and popped before activation, because handlers may add to the queue; `head` is
        // not valid after the pop.
        PendingOp p = std::move(head);
        queue_.pop_front();
        if (p.document) {
          // The result is not needed: the operation completes even if building fails, and its
          // scene is then Unloaded.
          Activate(p.record, *p.document, p.mode, p.entry.resolver);
        } else {
          p.record->state = State::Unloaded;
          records_.erase(p.record->handle);
        }
        Finish(p);
      } else {
        // Unloads do not wait a frame: one at the head is finished at the end of the frame that
        // requested it.
        PendingOp p = std::move(head);
        queue_.pop_front();
        UnloadNow(p.record, true);
        p.record->unloadQueued = false;
        Finish(p);
      }
    }
  }

  Engine& engine_;
  int hook_ = 0;
  std::string folder_;
  std::optional<fs::path> cachedFolder_;
  std::vector<std::string> folderList_;
  // Empty means the folder decides. A list from code counts even if it has no names.
  std::optional<std::vector<std::string>> codeList_;
  std::vector<Source> sources_;
  int nextSource_ = 1;
  std::map<int, std::shared_ptr<detail::SceneRecord>> records_;  // loading and loaded
  std::vector<std::shared_ptr<detail::SceneRecord>> loaded_;     // load order
  std::shared_ptr<detail::SceneRecord> survivors_;
  // Owns the record so that it can still be reported as the previous scene after it has been
  // unloaded.
  std::shared_ptr<const detail::SceneRecord> announcedActive_;  // last new scene of activeSceneChanged
  std::deque<PendingOp> queue_;
  int nextHandle_ = 1;
};

SceneSystem& System() { return Engine::Current().Service<SceneSystem>(); }

}  // namespace

void SceneManager::SetSceneFolder(std::string folder) { System().SetFolder(std::move(folder)); }
std::string SceneManager::sceneFolder() { return System().Folder().generic_string(); }
void SceneManager::SetBuildList(std::vector<std::string> names) { System().SetBuildList(std::move(names)); }
void SceneManager::ClearBuildList() { System().ClearBuildList(); }
int SceneManager::sceneCountInBuildSettings() { return static_cast<int>(System().BuildList().size()); }

std::string SceneManager::GetScenePathByBuildIndex(int buildIndex) {
  auto e = System().EntryOfIndex(buildIndex);
  return e ? e->path : std::string();
}

int SceneManager::GetBuildIndexByScenePath(std::string_view path) { return System().BuildIndexOf(path); }

// Counts the initial nameless scene while it is loaded, but neither the survivors' scene nor
// scenes still loading.
int SceneManager::sceneCount() { return static_cast<int>(System().Loaded().size()); }

Scene SceneManager::GetSceneAt(int index) {
  const auto& loaded = System().Loaded();
  // Unlike the other lookups, which answer with an invalid Scene, a bad index throws here.
  // Positions follow load order and shift when a scene is unloaded.
  if (index < 0 || index >= static_cast<int>(loaded.size())) throw std::out_of_range("GetSceneAt: no loaded scene at that index");
  return Scene(loaded[index]);
}

Scene SceneManager::GetActiveScene() { return System().Active(); }
bool SceneManager::SetActiveScene(const Scene& scene) { return System().SetActive(scene); }
Scene SceneManager::GetSceneByName(std::string_view name) { return System().FindLoaded(name, false); }
Scene SceneManager::GetSceneByPath(std::string_view path) { return System().FindLoaded(path, true); }
Scene SceneManager::GetSceneByBuildIndex(int buildIndex) { return System().FindLoadedByIndex(buildIndex); }
Scene SceneManager::GetSceneByHandle(int handle) { return System().ByHandle(handle); }

Scene SceneManager::LoadScene(std::string_view name, LoadSceneMode mode) {
  auto& s = System();
  return s.LoadNow(s.Resolve(name), name, mode);
}

Scene SceneManager::LoadScene(int buildIndex, LoadSceneMode mode) {
  auto& s = System();
  // The text is only used to name the scene in the error log. The temporary string lives until the
  // call returns, which is long enough for the view.
  return s.LoadNow(s.EntryOfIndex(buildIndex), "#" + std::to_string(buildIndex), mode);
}

std::shared_ptr<SceneOperation> SceneManager::LoadSceneAsync(std::string_view name, LoadSceneMode mode) {
  auto& s = System();
  return s.LoadLater(s.Resolve(name), name, mode);
}

std::shared_ptr<SceneOperation> SceneManager::LoadSceneAsync(int buildIndex, LoadSceneMode mode) {
  auto& s = System();
  return s.LoadLater(s.EntryOfIndex(buildIndex), "#" + std::to_string(buildIndex), mode);
}

std::shared_ptr<SceneOperation> SceneManager::UnloadSceneAsync(const Scene& scene, UnloadSceneOptions) {
  return System().UnloadLater(scene);
}

std::shared_ptr<SceneOperation> SceneManager::UnloadSceneAsync(std::string_view name, UnloadSceneOptions) {
  auto& s = System();
  // Searches loaded scenes only, so a scene still loading gives the warning and null.
  Scene scene = s.FindLoaded(name, false);
  if (!scene.IsValid()) {
    Debug::LogWarning("SceneManager: cannot unload scene '" + std::string(name) + "': it is not a loaded scene");
    return nullptr;
  }
  return s.UnloadLater(scene);
}

std::shared_ptr<SceneOperation> SceneManager::UnloadSceneAsync(int buildIndex, UnloadSceneOptions) {
  auto& s = System();
  Scene scene = s.FindLoadedByIndex(buildIndex);
  if (!scene.IsValid()) {
    Debug::LogWarning("SceneManager: cannot unload scene #" + std::to_string(buildIndex) + ": it is not a loaded scene");
    return nullptr;
  }
  return s.UnloadLater(scene);
}

Event<Scene, LoadSceneMode>& SceneManager::sceneLoaded() { return System().sceneLoaded; }
Event<Scene>& SceneManager::sceneUnloaded() { return System().sceneUnloaded; }
Event<Scene, Scene>& SceneManager::activeSceneChanged() { return System().activeSceneChanged; }

int SceneManager::RegisterSceneSource(std::string path, SceneDocumentSource source, AssetResolver resolver) {
  // The source of the other kind is passed as null; ReadDocument and Prepare tell the two kinds
  // apart by which one is set.
  return System().RegisterSource(std::move(path), std::move(source), nullptr, std::move(resolver));
}

int SceneManager::RegisterSceneSource(std::string path, AsyncSceneDocumentSource source, AssetResolver resolver) {
  return System().RegisterSource(std::move(path), nullptr, std::move(source), std::move(resolver));
}

// Loads already queued from this source still finish, since they hold their own copy of it.
void SceneManager::UnregisterSceneSource(int token) { System().UnregisterSource(token); }

}  // namespace host
