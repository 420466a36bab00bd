// Assets made from bytes: the table of asset kinds (file extension, asset
// type, maker) that built-in resources load through, open to bundles and
// caches, which make assets from bytes they did not read from Resources/ and
// may add kinds of their own.
//
// Built-in kinds, in lookup order (the order Resources tries extensions in):
//   .prefab, .prefab.json                  Prefab (JSON object document)
//   .asset                                 DataAsset (JSON record)
//   .png                                   Texture2D
//   .txt, .bytes, .json, .csv, .xml        TextAsset
// Registered kinds follow in registration order. An extension is registered
// once: a second registration of it is refused with an error log line (the
// first stays); built-in kinds cannot be removed. A file name's kind is the
// one of its longest registered extension. Process-wide, any thread; makers
// run on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/asset.h"

namespace host {

class AssetFactory {
 public:
  AssetFactory() = delete;

  // Makes an asset named `name` from `bytes`; null with the reason in
  // `error` (never null) when the bytes do not make one.
  using Maker = std::function<std::shared_ptr<Asset>(std::string name, std::vector<uint8_t> bytes, std::string* error)>;

  struct Kind {
    std::string extension;  // with its dot: ".png"
    const TypeInfo* type = nullptr;
    Maker make;
    bool builtIn = false;
  };

  // Adds a kind after the others. False (logged) for an extension that does
  // not start with "." or is already registered, or an empty maker.
  static bool Register(std::string extension, const TypeInfo& type, Maker make);
  // Removes a registered kind; false for unknown and built-in extensions.
  static bool Unregister(std::string_view extension);

  // Every kind in lookup order.
  static std::vector<Kind> Kinds();
  // The kind of `fileName` by its longest registered extension, with the
  // length of the name without it; nullopt for other names.
  static std::optional<Kind> KindOfFile(std::string_view fileName, size_t* stemLength = nullptr);
  // The first kind (lookup order) that makes exactly `type`.
  static std::optional<Kind> KindOfType(const TypeInfo& type);

  // An asset from the bytes of a file named `fileName` (its extension picks
  // the kind), named `name`. Null with the reason in `error` for unknown
  // extensions and bytes the kind refuses.
  static std::shared_ptr<Asset> FromFileBytes(std::string_view fileName, std::string name, std::vector<uint8_t> bytes,
                                              std::string* error = nullptr);
  // An asset of exactly `type` (a bundle entry's type) from its bytes.
  static std::shared_ptr<Asset> FromBytes(const TypeInfo& type, std::string name, std::vector<uint8_t> bytes,
                                          std::string* error = nullptr);
};

}  // namespace host
