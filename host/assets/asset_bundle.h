// Asset bundles: files in the bundle container (host/assets/bundle_file.h,
// docs/BUNDLE_FORMAT.md) opened at a byte offset, and the assets in them.
//
// Opening. LoadFromFile reads the bundle that starts `offset` bytes into the
// file (a filler block may come first) at once; LoadFromFileAsync reads and
// checks it on a worker thread and completes in the end-of-frame phase of
// the first frame after the request's frame that finds the read done (like
// Resources::LoadAsync, never inside the frame it was asked in). Reading the
// request's assetBundle() before that finishes the read at once, inside the
// call (its completion callbacks run there). LoadFromMemory takes bytes
// already in memory (downloads). A file that cannot be read, is truncated,
// has a bad magic or version, a table entry outside the bundle or a CRC that
// does not match a non-zero `crc` is refused with an error line naming the
// file and the reason, and answers null; nothing beyond the file's size is
// ever reserved. Only one bundle of a name is loaded at a time: opening a
// second is refused with an error line while the first is loaded.
//
// A loaded bundle keeps its bytes in memory; assets are made from them when
// first loaded. Loaded bundles are listed by GetAllLoadedAssetBundles until Unload, and
// stay loaded while listed even when the caller lets go. Names inside a
// bundle are load paths, looked up inside the bundle only; nothing read
// from a bundle ever names a file to open.
//
// Assets. An asset is addressed by its entry name ("UI/Icon.png"), or
// without regard to ASCII case by that name, its file name ("Icon.png") or
// its file name up to the first dot ("Icon"); the loaded object is named
// the last. Typed loads take only entries whose type is the requested one
// or derives from it (a Texture2D asked for as a TextAsset gives null, and
// nothing is decoded). LoadAsset answers the asset itself when its type
// fits, else its first sub-asset that fits (a sprite of an atlas);
// LoadAssetWithSubAssets the asset and its sub-assets that fit;
// LoadAllAssets every asset and sub-asset that fits, in table order. A
// second load of a live asset answers the same object. The async forms
// complete in the end-of-frame phase of the frame after the request's.
//
// References. A prefab's {"asset": name} references, a sprite's texture and
// a material's shader resolve in the asset's own bundle first, then through
// the other loaded bundles (a dependency bundle must be loaded first), when
// the asset is loaded; what they found stays held by the asset, so a prefab
// still instantiates after Unload(false). While a bundle is loaded its
// scene entries are offered to the scene manager under their paths, and
// its entries answer {"asset": name} references of every document.
//
// Unload(false) lets go of the bundle and of what it holds: assets loaded
// from it stay alive as long as others hold them. Unload(true) also
// destroys every asset loaded from it, held or not. An unloaded bundle is
// destroyed; its loads answer null.
//
// Per engine (created on first use, gone with the engine: bundles still
// loaded then are unloaded keeping their objects). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/asset.h"
#include "host/routine/async_operation.h"

namespace host {

class AssetBundle;
class BundleRegistry;
class Shader;
struct BundleContents;

// LoadFromFileAsync's request: assetBundle() is set (or stays null) when done.
class AssetBundleCreateRequest final : public AsyncOperation {
 public:
  // Finishes the read at once when it is still running.
  std::shared_ptr<AssetBundle> assetBundle();

 private:
  friend class BundleRegistry;
  std::shared_ptr<AssetBundle> bundle_;
  std::function<void()> finishNow_;
};

// An asynchronous asset load: asset() is the first asset, allAssets() all.
class AssetBundleRequest final : public AsyncOperation {
 public:
  std::shared_ptr<Object> asset() const { return assets_.empty() ? nullptr : assets_.front(); }
  const std::vector<std::shared_ptr<Object>>& allAssets() const { return assets_; }

 private:
  friend class BundleRegistry;
  std::vector<std::shared_ptr<Object>> assets_;
};

class AssetBundle final : public Object {
  HOST_TYPE(AssetBundle, Object)

 public:
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path, uint32_t crc = 0, uint64_t offset = 0);
  static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path, uint32_t crc = 0,
                                                                     uint64_t offset = 0);
  // `what` names the bytes in error lines (the download's address).
  static std::shared_ptr<AssetBundle> LoadFromMemory(std::vector<uint8_t> bytes, uint32_t crc = 0,
                                                     std::string_view what = "memory");

  static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();
  static void UnloadAllAssetBundles(bool unloadAllObjects);

  // The name stored in the bundle ("ui.ab").
  const std::string& bundleName() const { return Name(); }
  bool isLoaded() const { return loaded_; }
  // Only scene entries.
  bool isStreamedSceneAssetBundle() const;

  // Entry names of the assets (scenes and sub-assets not included).
  std::vector<std::string> GetAllAssetNames() const;
  // Paths of the scene entries ("Scenes/Level1.scene").
  std::vector<std::string> GetAllScenePaths() const;
  bool Contains(std::string_view name) const;
  // The asset the bundle names as its main asset; null when none.
  std::shared_ptr<Object> mainAsset();

  std::shared_ptr<Object> LoadAsset(std::string_view name, const TypeInfo& type = Object::StaticType());
  template <class T>
  std::shared_ptr<T> LoadAsset(std::string_view name) {
    return Cast<T>(LoadAsset(name, T::StaticType()));
  }
  std::vector<std::shared_ptr<Object>> LoadAssetWithSubAssets(std::string_view name,
                                                              const TypeInfo& type = Object::StaticType());
  std::vector<std::shared_ptr<Object>> LoadAllAssets(const TypeInfo& type = Object::StaticType());

  std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view name, const TypeInfo& type = Object::StaticType());
  std::shared_ptr<AssetBundleRequest> LoadAssetWithSubAssetsAsync(std::string_view name,
                                                                  const TypeInfo& type = Object::StaticType());
  std::shared_ptr<AssetBundleRequest> LoadAllAssetsAsync(const TypeInfo& type = Object::StaticType());

  void Unload(bool unloadAllLoadedObjects);

  // Internal: made by the registry from checked contents.
  explicit AssetBundle(std::shared_ptr<BundleContents> contents);
  ~AssetBundle() override;

 private:
  friend class BundleRegistry;
  struct Impl;

  void RegisterScenes();
  void UnloadWith(BundleRegistry* registry, bool unloadAllLoadedObjects);
  // Own bundle first, then the other loaded bundles.
  std::shared_ptr<Object> ResolveReference(std::string_view name, const TypeInfo& type);
  std::shared_ptr<Shader> ResolveShader(std::string_view shaderName);
  std::shared_ptr<Object> LoadEntry(uint32_t index);
  std::shared_ptr<Object> MakeEntry(uint32_t index, const TypeInfo& type, const std::string& name,
                                    std::span<const uint8_t> bytes, std::string* error);
  // Lets go of (and destroys) loaded assets nothing else holds.
  void DropUnused();

  std::unique_ptr<Impl> impl_;
  bool loaded_ = true;
};

}  // namespace host
