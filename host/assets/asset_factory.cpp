/*
 * Turns raw bytes into assets through one process-wide table of kinds, picked by file name
 * extension or by exact type. Both ways in hand the kind they found to Make, which runs its maker
 * and turns an unknown kind, a thrown std::exception or an empty result into null with a reason.
 * Lookups copy the kind out under the table's mutex and makers run after it is released, so a slow
 * maker holds up no other thread's lookup and may call the factory itself.
 */
#include "host/assets/asset_factory.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "host/platform/log.h"

namespace host {

namespace {

std::shared_ptr<Asset> MakeText(std::string name, std::vector<uint8_t> bytes, std::string*) {
  return std::make_shared<TextAsset>(std::move(name), std::move(bytes));
}

// Writes through error unchecked, which holds because Make passes the address of its own string.
std::shared_ptr<Asset> MakeTexture(std::string name, std::vector<uint8_t> bytes, std::string* error) {
  std::string why;
  auto tex = Texture2D::FromPNG(bytes, std::move(name), &why);
  if (!tex) *error = "cannot decode image: " + why;
  return tex;
}

std::optional<nlohmann::json> ParseJson(const std::vector<uint8_t>& bytes, std::string* error) {
  auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (json.is_discarded()) {
    *error = "not valid JSON";
    return std::nullopt;
  }
  return json;
}

std::shared_ptr<Asset> MakePrefab(std::string name, std::vector<uint8_t> bytes, std::string* error) {
  auto json = ParseJson(bytes, error);
  if (!json) return nullptr;
  // The order matters: contains runs before operator[], which on a non-const object would insert a
  // null under a missing key.
  if (!json->is_object() || !json->contains("objects") || !(*json)["objects"].is_array()) {
    *error = "not an object document";
    return nullptr;
  }
  return std::make_shared<Prefab>(std::move(name), std::move(*json));
}

std::shared_ptr<Asset> MakeData(std::string name, std::vector<uint8_t> bytes, std::string* error) {
  auto json = ParseJson(bytes, error);
  if (!json) return nullptr;
  return std::make_shared<DataAsset>(std::move(name), std::move(*json));
}

struct Table {
  std::mutex mutex;
  std::vector<AssetFactory::Kind> kinds;
  Table() {
    auto add = [&](const char* ext, const TypeInfo& type, AssetFactory::Maker make) {
      // Only the address of the TypeInfo is kept, so it must outlive the table; KindOfType
      // compares these addresses.
      kinds.push_back({ext, &type, std::move(make), true});
    };
    add(".prefab", Prefab::StaticType(), MakePrefab);
    add(".prefab.json", Prefab::StaticType(), MakePrefab);
    add(".asset", DataAsset::StaticType(), MakeData);
    add(".png", Texture2D::StaticType(), MakeTexture);
    for (const char* ext : {".txt", ".bytes", ".json", ".csv", ".xml"}) add(ext, TextAsset::StaticType(), MakeText);
  }
};

Table& table() {
  static Table t;
  return t;
}

std::shared_ptr<Asset> Make(const std::optional<AssetFactory::Kind>& kind, std::string_view what, std::string name,
                             std::vector<uint8_t> bytes, std::string* error) {
  // Makers write here, not to the caller's error, which may be null.
  std::string why;
  if (!kind) {
    if (error) *error = "no asset kind for " + std::string(what);
    return nullptr;
  }
  std::shared_ptr<Asset> asset;
  try {
    asset = kind->make(std::move(name), std::move(bytes), &why);
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!asset && why.empty()) why = "the " + std::string(kind->type->name) + " maker made nothing";
  if (!asset && error) *error = std::move(why);
  return asset;
}

}  // namespace

bool AssetFactory::Register(std::string extension, const TypeInfo& type, Maker make) {
  // Filled under the lock but logged after it, so the mutex is free while the log line is written.
  std::string refused;
  {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    if (extension.size() < 2 || extension.front() != '.') {
      refused = "AssetFactory: \"" + extension + "\" is not a file extension";
    } else if (!make) {
      refused = "AssetFactory: the kind \"" + extension + "\" has no maker";
    } else {
      for (const auto& k : t.kinds)
        if (k.extension == extension) refused = "AssetFactory: the extension \"" + extension + "\" is already registered";
    }
    if (refused.empty()) {
      t.kinds.push_back({std::move(extension), &type, std::move(make), false});
      return true;
    }
  }
  Debug::LogError(refused);
  return false;
}

bool AssetFactory::Unregister(std::string_view extension) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  return std::erase_if(t.kinds, [&](const Kind& k) { return !k.builtIn && k.extension == extension; }) > 0;
}

std::vector<AssetFactory::Kind> AssetFactory::Kinds() {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  return t.kinds;
}

std::optional<AssetFactory::Kind> AssetFactory::KindOfFile(std::string_view fileName, size_t* stemLength) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  // Points into the table, so it is valid only under the lock; the return copies the kind.
  const Kind* best = nullptr;
  for (const Kind& k : t.kinds) {
    const std::string_view ext = k.extension;
    // The name must be longer than the extension, so ".png" alone has no kind. "Hero.prefab.json"
    // matches both .json and .prefab.json; the longer wins and the stem length is 16 - 12 = 4.
    if (fileName.size() > ext.size() && fileName.ends_with(ext) && (!best || ext.size() > best->extension.size()))
      best = &k;
  }
  if (!best) return std::nullopt;
  if (stemLength) *stemLength = fileName.size() - best->extension.size();
  return *best;
}

std::optional<AssetFactory::Kind> AssetFactory::KindOfType(const TypeInfo& type) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  // A kind for a base or derived type does not match. Where several extensions share a type the
  // earliest answers, so TextAsset gives the .txt kind.
  for (const Kind& k : t.kinds)
    if (k.type == &type) return k;
  return std::nullopt;
}

std::shared_ptr<Asset> AssetFactory::FromFileBytes(std::string_view fileName, std::string name,
                                                   std::vector<uint8_t> bytes, std::string* error) {
  return Make(KindOfFile(fileName), fileName, std::move(name), std::move(bytes), error);
}

std::shared_ptr<Asset> AssetFactory::FromBytes(const TypeInfo& type, std::string name, std::vector<uint8_t> bytes,
                                               std::string* error) {
  return Make(KindOfType(type), type.name, std::move(name), std::move(bytes), error);
}

}  // namespace host
