// Asset types that come out of bundles besides the basic ones of
// host/assets/asset.h: sprites and sprite atlases, shaders, materials and the
// bundle manifest. Main thread only, except reading an asset's contents.
//
//   Sprite               a rectangle of a texture with a pivot
//   SpriteAtlas          a texture's named sprites (its sub-assets in a bundle)
//   Shader               a named shader with its render queue, tags and
//                        vector properties; Shader::Find answers live shaders
//                        by name
//   Material             a shader with a render queue of its own (or the
//                        shader's), override tags and vector parameters
//   AssetBundleManifest  every bundle of a build with its direct
//                        dependencies and its 128-bit hash
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "host/assets/asset.h"
#include "host/assets/hash128.h"
#include "host/core/math.h"

namespace host {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

class Sprite : public Asset {
  HOST_TYPE(Sprite, Asset)

 public:
  // `rect` in pixels of the texture (y from the top), `pivot` relative to
  // the rectangle (0.5, 0.5 is its centre).
  Sprite(std::string name, std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot = {0.5f, 0.5f});

  const std::shared_ptr<Texture2D>& texture() const { return texture_; }
  const Rect& rect() const { return rect_; }
  const Vector2& pivot() const { return pivot_; }

 private:
  std::shared_ptr<Texture2D> texture_;
  Rect rect_;
  Vector2 pivot_;
};

class SpriteAtlas : public Asset {
  HOST_TYPE(SpriteAtlas, Asset)

 public:
  SpriteAtlas(std::string name, std::vector<std::shared_ptr<Sprite>> sprites);

  int spriteCount() const { return static_cast<int>(sprites_.size()); }
  const std::vector<std::shared_ptr<Sprite>>& GetSprites() const { return sprites_; }
  // The sprite of that name; null when the atlas has none.
  std::shared_ptr<Sprite> GetSprite(std::string_view name) const;

 private:
  std::vector<std::shared_ptr<Sprite>> sprites_;
};

class Shader : public Asset {
  HOST_TYPE(Shader, Asset)

 public:
  static constexpr int kDefaultRenderQueue = 2000;

  // A shader named `name` ("Custom/Effect"); the asset's name is the same.
  // Live shaders are found by Shader::Find until they are destroyed.
  explicit Shader(std::string name, int renderQueue = kDefaultRenderQueue, std::map<std::string, std::string> tags = {},
                  std::map<std::string, Vector4> properties = {});
  ~Shader() override;

  // The first live shader of that name, newest first; null when none.
  static std::shared_ptr<Shader> Find(std::string_view name);

  int renderQueue() const { return renderQueue_; }
  const std::map<std::string, std::string>& tags() const { return tags_; }
  // The vector properties with their defaults.
  const std::map<std::string, Vector4>& properties() const { return properties_; }
  bool HasProperty(std::string_view name) const;

  // {"name": "Custom/Effect", "renderQueue": 3000, "tags": {"RenderType": "Opaque"},
  //  "properties": {"_Color": [1, 1, 1, 1]}}. Null with the reason in `error`.
  static std::shared_ptr<Shader> FromJson(const nlohmann::json& json, std::string* error);

 private:
  int renderQueue_;
  std::map<std::string, std::string> tags_;
  std::map<std::string, Vector4> properties_;
};

class Material : public Asset {
  HOST_TYPE(Material, Asset)

 public:
  Material(std::string name, std::shared_ptr<Shader> shader);

  const std::shared_ptr<Shader>& shader() const { return shader_; }
  void SetShader(std::shared_ptr<Shader> shader) { shader_ = std::move(shader); }

  // The material's own queue; -1 (the default) takes the shader's.
  int renderQueue() const;
  int rawRenderQueue() const { return renderQueue_; }
  void SetRenderQueue(int queue) { renderQueue_ = queue; }

  // The material's override tag, else (with `searchFallbacks`) the shader's,
  // else `defaultValue`.
  std::string GetTag(std::string_view tag, bool searchFallbacks, std::string_view defaultValue = {}) const;
  void SetOverrideTag(std::string tag, std::string value);
  const std::map<std::string, std::string>& overrideTags() const { return tags_; }

  // Whether the material or its shader has the vector parameter.
  bool HasProperty(std::string_view name) const;
  // The material's value, else the shader's default, else zero.
  Vector4 GetVector(std::string_view name) const;
  void SetVector(std::string name, Vector4 value);
  const std::map<std::string, Vector4>& vectors() const { return vectors_; }

 private:
  std::shared_ptr<Shader> shader_;
  int renderQueue_ = -1;
  std::map<std::string, std::string> tags_;
  std::map<std::string, Vector4> vectors_;
};

class AssetBundleManifest : public Asset {
  HOST_TYPE(AssetBundleManifest, Asset)

 public:
  struct BundleInfo {
    Hash128 hash;
    std::vector<std::string> dependencies;  // direct, in stored order
  };

  AssetBundleManifest(std::string name, std::map<std::string, BundleInfo> bundles);

  // The manifest of its JSON text:
  //   {"bundles": {"ui.ab": {"hash": "<32 hex>", "dependencies": ["common.ab"]}}}
  // Null with the reason in `error` (wrong shapes, a bad hash, a dependency
  // that is no bundle of the manifest, a bundle depending on itself).
  static std::shared_ptr<AssetBundleManifest> FromJson(std::string name, std::string_view text, std::string* error);
  // The JSON text FromJson reads (keys sorted, so equal manifests are equal
  // bytes).
  std::string ToJson() const;

  // Every bundle name, in name order.
  std::vector<std::string> GetAllAssetBundles() const;
  std::vector<std::string> GetDirectDependencies(std::string_view bundle) const;
  // Direct and indirect dependencies: each bundle once, a bundle's own
  // dependencies before it (depth first, in stored order), so loading them
  // in this order opens every dependency before what needs it. Cycles end
  // where they close; the bundle itself is never listed.
  std::vector<std::string> GetAllDependencies(std::string_view bundle) const;
  // The all-zero hash for unknown bundles.
  Hash128 GetAssetBundleHash(std::string_view bundle) const;

  const std::map<std::string, BundleInfo, std::less<>>& bundles() const { return bundles_; }

 private:
  std::map<std::string, BundleInfo, std::less<>> bundles_;
};

}  // namespace host
