// Assets: engine objects loaded from files (built-in resources, bundles)
// rather than built in a scene.
//
//   Asset       base of every asset type (typed loads ask "this type or
//               derived" through the type descriptors)
//   TextAsset   the raw bytes of a text or binary file, and their text
//   Texture2D   an 8-bit RGBA image, decoded from PNG
//   Prefab      an object template: a JSON object document, instantiated as
//               a new hierarchy
//   DataAsset   a JSON record
//
// Assets are held by std::shared_ptr like every engine object; an asset that
// was unloaded is destroyed (not alive) even while still referenced. Main
// thread only, except reading an asset's contents.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/object.h"

namespace host {

class GameObject;

// Answers the asset of an {"asset": path} reference of an object document;
// null when it does not know the path (host/scene/document.h).
using AssetResolver = std::function<std::shared_ptr<Object>(const std::string& path)>;

class Asset : public Object {
  HOST_TYPE(Asset, Object)

 public:
  explicit Asset(std::string name = {}) : Object(std::move(name)) {}
};

class TextAsset : public Asset {
  HOST_TYPE(TextAsset, Asset)

 public:
  TextAsset(std::string name, std::vector<uint8_t> bytes);
  TextAsset(std::string name, std::string_view text);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // The bytes as UTF-8 text: a byte-order mark selects UTF-8, UTF-16 or
  // UTF-32 (little or big endian) and is dropped; without one the bytes are
  // UTF-8. Invalid sequences become U+FFFD.
  const std::string& text() const;

 private:
  std::vector<uint8_t> bytes_;
  mutable std::once_flag textOnce_;
  mutable std::string text_;
};

// The text of `bytes` by the rules of TextAsset::text().
std::string DecodeTextBytes(std::span<const uint8_t> bytes);

class Texture2D : public Asset {
  HOST_TYPE(Texture2D, Asset)

 public:
  // A transparent black image (sizes below 0 count as 0).
  Texture2D(int width, int height, std::string name = {});

  // Decodes PNG bytes; null (with the reason in `error`) for anything else.
  static std::shared_ptr<Texture2D> FromPNG(std::span<const uint8_t> png, std::string name = {},
                                            std::string* error = nullptr);

  int width() const { return width_; }
  int height() const { return height_; }
  // width * height * 4 bytes, rows from the top of the image down.
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  std::vector<uint8_t>& pixels() { return pixels_; }
  // The four bytes of pixel (x, y), y counted from the top; null outside.
  const uint8_t* PixelAt(int x, int y) const;

  // Replaces size and pixels with the decoded PNG; false (nothing changed)
  // when the bytes are not a PNG image.
  bool LoadImage(std::span<const uint8_t> png);
  std::vector<uint8_t> EncodeToPNG() const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;
};

class Prefab : public Asset {
  HOST_TYPE(Prefab, Asset)

 public:
  // `document` is an object document (host/scene/document.h) with one root.
  Prefab(std::string name, nlohmann::json document);

  const nlohmann::json& document() const { return document_; }

  // A new copy of the template in the active scene, or under `parent`;
  // references inside the document point into the copy. Returns the
  // document's first root. Throws DocumentError for a document that cannot
  // be built (nothing is left behind).
  std::shared_ptr<GameObject> Instantiate(GameObject* parent = nullptr) const;

  // Asked first for the document's {"asset": path} references (a prefab from
  // a bundle resolves against its own bundle).
  void SetAssetResolver(AssetResolver resolver) { resolver_ = std::move(resolver); }

 private:
  nlohmann::json document_;
  AssetResolver resolver_;
};

class DataAsset : public Asset {
  HOST_TYPE(DataAsset, Asset)

 public:
  DataAsset(std::string name, nlohmann::json data) : Asset(std::move(name)), data_(std::move(data)) {}

  const nlohmann::json& data() const { return data_; }

 private:
  nlohmann::json data_;
};

}  // namespace host
