// Built-in resources: asset files below the data directory's "Resources/"
// folder, loaded by their path without extension.
//
// Path "Static/Config/StaticString" finds the first existing file of
// Resources/Static/Config/StaticString + one of these extensions, in this
// order; the extension decides the asset type (the kinds of AssetFactory,
// host/assets/asset_factory.h, with the kinds registered there after these):
//   .prefab, .prefab.json                  Prefab (JSON object document)
//   .asset                                 DataAsset (JSON record)
//   .png                                   Texture2D
//   .txt, .bytes, .json, .csv, .xml        TextAsset
// A typed load considers only files whose asset type is the requested type or
// derives from it (a TextAsset request for a .json file gives a TextAsset; a
// Texture2D request for a .txt file gives null). Other extensions are not
// resources. Paths use "/" ("\" is taken as "/"); a path that is absolute,
// names a drive or contains ".." is refused with an error log line and loads
// nothing. Paths are case-sensitive.
//
// The cache holds every loaded asset strongly: a second load of a live asset
// answers the same object. An asset is unused when only the cache holds it
// (component fields, other assets, requests and callers holding the
// shared_ptr all count); UnloadUnusedAssets drops unused assets, UnloadAsset
// destroys one asset at once.
//
// A static facade over state that belongs to the current Engine (created on
// first use, gone with the engine), so every engine (every test) starts with
// an empty cache. The folder is the one given to SetRoot, else
// Application::dataPath() + "/Resources". Main thread only.
//
// Frame timing: a LoadAsync request completes in the end-of-frame phase of
// the frame after the one it was made in (or of the next frame, when made
// between frames). UnloadUnusedAssets belongs to the frame it is asked in (a
// request between frames or after that frame's end-of-frame phase belongs to
// the next frame); it sweeps at the start of the following frame (after the
// main-thread queue, before the Start phase), once the objects destroyed in
// its frame are released, and completes there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/asset.h"
#include "host/routine/async_operation.h"

namespace host {

// A LoadAsync request: asset() is set (or stays null) when it is done.
class ResourceRequest final : public AsyncOperation {
 public:
  const std::shared_ptr<Object>& asset() const { return asset_; }
  // Owner side.
  void SetAsset(std::shared_ptr<Object> asset) { asset_ = std::move(asset); }

 private:
  std::shared_ptr<Object> asset_;
};

class Resources {
 public:
  Resources() = delete;

  // The Resources folder of the current engine; an empty text goes back to
  // the default below the data directory.
  static void SetRoot(std::string folder);
  static std::string root();

  static std::shared_ptr<Object> Load(std::string_view path, const TypeInfo& type = Object::StaticType());
  template <class T>
  static std::shared_ptr<T> Load(std::string_view path) {
    return Cast<T>(Load(path, T::StaticType()));
  }

  // Every asset of the type at `path`: the asset of that file path, if any,
  // then all files below the folder of that path, its sub-folders included,
  // in the order of their relative paths. "" is the whole Resources folder.
  static std::vector<std::shared_ptr<Object>> LoadAll(std::string_view path,
                                                      const TypeInfo& type = Object::StaticType());
  template <class T>
  static std::vector<std::shared_ptr<T>> LoadAll(std::string_view path) {
    std::vector<std::shared_ptr<T>> out;
    for (auto& o : LoadAll(path, T::StaticType()))
      if (auto t = Cast<T>(o)) out.push_back(std::move(t));
    return out;
  }

  static std::shared_ptr<ResourceRequest> LoadAsync(std::string_view path,
                                                    const TypeInfo& type = Object::StaticType());
  template <class T>
  static std::shared_ptr<ResourceRequest> LoadAsync(std::string_view path) {
    return LoadAsync(path, T::StaticType());
  }

  // Destroys the asset and forgets it, so the next load reads the file
  // again. Scene objects and components are refused with an error log line.
  static void UnloadAsset(Object* asset);
  static void UnloadAsset(const std::shared_ptr<Object>& asset) { UnloadAsset(asset.get()); }

  // Drops (and destroys) the cached assets nothing else holds; repeated until
  // nothing more is dropped, so assets held only by dropped assets go too.
  // Sweep handlers (other asset caches) run first.
  static std::shared_ptr<AsyncOperation> UnloadUnusedAssets();
  static int AddSweepHandler(std::function<void()> handler);
  static void RemoveSweepHandler(int token);

  // Number of assets in the cache (live or not yet swept).
  static size_t CachedCount();

  // Makes {"asset": path} references of object documents load through the
  // current engine's Resources, as the oldest resolver of the chain (asked
  // after every other). Done on first use of Resources or of the scene
  // manager.
  static void InstallDocumentResolver();
};

}  // namespace host
