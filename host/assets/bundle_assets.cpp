/*
 * Implements sprites and atlases, shaders, materials and the bundle manifest. Shaders add
 * themselves to a mutex-guarded list when constructed and leave it when destroyed, and
 * Shader::Find searches that list by name. A material answers from its own values first and falls
 * back to its shader. Both FromJson functions check the whole document before making an object,
 * and the manifest then answers dependency queries from its map.
 */
#include "host/assets/bundle_assets.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

namespace host {

Sprite::Sprite(std::string name, std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot)
    : Asset(std::move(name)), texture_(std::move(texture)), rect_(rect), pivot_(pivot) {}

SpriteAtlas::SpriteAtlas(std::string name, std::vector<std::shared_ptr<Sprite>> sprites)
    : Asset(std::move(name)), sprites_(std::move(sprites)) {}

std::shared_ptr<Sprite> SpriteAtlas::GetSprite(std::string_view name) const {
  for (const auto& s : sprites_)
    if (s && s->Name() == name) return s;
  return nullptr;
}

namespace {

// Live shaders by creation, for Shader::Find.
struct ShaderRegistry {
  std::mutex mutex;
  // Non-owning: a shader in this list may already be on its way out, so Find must gain a reference
  // before handing one out.
  std::vector<Shader*> shaders;
};
ShaderRegistry& shaderRegistry() {
  static ShaderRegistry r;
  return r;
}

// Components not given stay 0, so [1, 0.5] reads as (1, 0.5, 0, 0). An empty array or more than
// four numbers is refused, and out is written only on success.
bool ReadVector(const nlohmann::json& j, Vector4& out) {
  if (!j.is_array() || j.empty() || j.size() > 4) return false;
  float v[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number()) return false;
    v[i] = j[i].get<float>();
  }
  out = {v[0], v[1], v[2], v[3]};
  return true;
}

}  // namespace

Shader::Shader(std::string name, int renderQueue, std::map<std::string, std::string> tags,
               std::map<std::string, Vector4> properties)
    : Asset(std::move(name)), renderQueue_(renderQueue), tags_(std::move(tags)), properties_(std::move(properties)) {
  auto& r = shaderRegistry();
  std::lock_guard lock(r.mutex);
  r.shaders.push_back(this);
}

// Takes the same lock as Find, so a shader's memory stays valid while another thread is walking
// the list.
Shader::~Shader() {
  auto& r = shaderRegistry();
  std::lock_guard lock(r.mutex);
  std::erase(r.shaders, this);
}

std::shared_ptr<Shader> Shader::Find(std::string_view name) {
  auto& r = shaderRegistry();
  std::lock_guard lock(r.mutex);
  // Newest first, so a later shader hides an older one of the same name until it is gone.
  for (auto it = r.shaders.rbegin(); it != r.shaders.rend(); ++it) {
    Shader* s = *it;
    if (s->Name() != name || !Object::IsAlive(s)) continue;
    // With the last owner gone the destructor may be waiting for this mutex; lock() then gives
    // null and the search goes on to an older shader.
    auto held = s->weak_from_this().lock();  // null while being released
    if (held) return std::static_pointer_cast<Shader>(held);
  }
  return nullptr;
}

bool Shader::HasProperty(std::string_view name) const { return properties_.find(std::string(name)) != properties_.end(); }

// Only "name" is required; a missing queue takes the default, and missing tags or properties stay
// empty. The first wrong value ends the read, before any Shader exists that Find could return.
std::shared_ptr<Shader> Shader::FromJson(const nlohmann::json& json, std::string* error) {
  auto fail = [&](const char* why) -> std::shared_ptr<Shader> {
    if (error) *error = why;
    return nullptr;
  };
  if (!json.is_object()) return fail("a shader is a JSON object");
  auto name = json.find("name");
  if (name == json.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
    return fail("a shader needs a \"name\"");
  int queue = kDefaultRenderQueue;
  if (auto q = json.find("renderQueue"); q != json.end()) {
    if (!q->is_number_integer()) return fail("\"renderQueue\" is an integer");
    queue = q->get<int>();
  }
  std::map<std::string, std::string> tags;
  if (auto t = json.find("tags"); t != json.end()) {
    if (!t->is_object()) return fail("\"tags\" is an object of texts");
    for (auto& [k, v] : t->items()) {
      if (!v.is_string()) return fail("\"tags\" is an object of texts");
      tags[k] = v.get<std::string>();
    }
  }
  std::map<std::string, Vector4> props;
  if (auto p = json.find("properties"); p != json.end()) {
    if (!p->is_object()) return fail("\"properties\" is an object of vectors");
    for (auto& [k, v] : p->items()) {
      Vector4 vec;
      if (!ReadVector(v, vec)) return fail("a property value is an array of 1 to 4 numbers");
      props[k] = vec;
    }
  }
  return std::make_shared<Shader>(name->get<std::string>(), queue, std::move(tags), std::move(props));
}

Material::Material(std::string name, std::shared_ptr<Shader> shader) : Asset(std::move(name)), shader_(std::move(shader)) {}

int Material::renderQueue() const {
  // A negative renderQueue_ means the material sets none of its own; 0 is a real value and hides
  // the shader's.
  if (renderQueue_ >= 0) return renderQueue_;
  return shader_ ? shader_->renderQueue() : Shader::kDefaultRenderQueue;
}

std::string Material::GetTag(std::string_view tag, bool searchFallbacks, std::string_view defaultValue) const {
  if (auto it = tags_.find(std::string(tag)); it != tags_.end()) return it->second;
  if (searchFallbacks && shader_)
    if (auto it = shader_->tags().find(std::string(tag)); it != shader_->tags().end()) return it->second;
  return std::string(defaultValue);
}

void Material::SetOverrideTag(std::string tag, std::string value) { tags_[std::move(tag)] = std::move(value); }

bool Material::HasProperty(std::string_view name) const {
  return vectors_.find(std::string(name)) != vectors_.end() || (shader_ && shader_->HasProperty(name));
}

// A name neither side knows gives a default Vector4; HasProperty tells that apart from a stored
// value.
Vector4 Material::GetVector(std::string_view name) const {
  if (auto it = vectors_.find(std::string(name)); it != vectors_.end()) return it->second;
  if (shader_)
    if (auto it = shader_->properties().find(std::string(name)); it != shader_->properties().end()) return it->second;
  return {};
}

void Material::SetVector(std::string name, Vector4 value) { vectors_[std::move(name)] = value; }

AssetBundleManifest::AssetBundleManifest(std::string name, std::map<std::string, BundleInfo> bundles)
    : Asset(std::move(name)) {
  // Map keys are const and get copied; only the infos are moved. bundles_ is searched by
  // string_view, which a std::map with the default comparator does not accept, so the argument
  // cannot simply be moved in whole.
  for (auto& [k, v] : bundles) bundles_.emplace(k, std::move(v));
}

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::FromJson(std::string name, std::string_view text,
                                                                   std::string* error) {
  auto fail = [&](std::string why) -> std::shared_ptr<AssetBundleManifest> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded()) return fail("manifest is not valid JSON");
  if (!json.is_object()) return fail("manifest is not a JSON object");
  auto list = json.find("bundles");
  if (list == json.end() || !list->is_object()) return fail("manifest has no \"bundles\" object");
  std::map<std::string, BundleInfo> bundles;
  for (auto& [bundle, info] : list->items()) {
    if (bundle.empty()) return fail("manifest names a bundle without a name");
    if (!info.is_object()) return fail("manifest entry of \"" + bundle + "\" is not an object");
    BundleInfo b;
    if (auto h = info.find("hash"); h != info.end()) {
      std::optional<Hash128> parsed;
      if (h->is_string()) parsed = Hash128::Parse(h->get_ref<const std::string&>());
      if (!parsed) return fail("manifest hash of \"" + bundle + "\" is not 32 hexadecimal digits");
      b.hash = *parsed;
    }
    if (auto d = info.find("dependencies"); d != info.end()) {
      if (!d->is_array()) return fail("dependencies of \"" + bundle + "\" are not a list");
      for (const auto& dep : *d) {
        if (!dep.is_string()) return fail("dependencies of \"" + bundle + "\" are not texts");
        const auto& s = dep.get_ref<const std::string&>();
        if (s == bundle) return fail("bundle \"" + bundle + "\" depends on itself");
        // Repeats are dropped and first mentions keep their order: [a, b, a] becomes [a, b].
        if (std::find(b.dependencies.begin(), b.dependencies.end(), s) == b.dependencies.end())
          b.dependencies.push_back(s);
      }
    }
    bundles.emplace(bundle, std::move(b));
  }
  // Needs its own pass: a bundle may depend on one whose entry is read after it.
  for (const auto& [bundle, info] : bundles)
    for (const auto& dep : info.dependencies)
      if (!bundles.count(dep)) return fail("bundle \"" + bundle + "\" depends on unknown bundle \"" + dep + "\"");
  return std::make_shared<AssetBundleManifest>(std::move(name), std::move(bundles));
}

std::string AssetBundleManifest::ToJson() const {
  nlohmann::json list = nlohmann::json::object();
  for (const auto& [bundle, info] : bundles_)
    list[bundle] = {{"dependencies", info.dependencies}, {"hash", info.hash.ToString()}};
  return nlohmann::json{{"bundles", list}}.dump(2) + "\n";
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
  std::vector<std::string> out;
  out.reserve(bundles_.size());
  for (const auto& [bundle, info] : bundles_) out.push_back(bundle);
  return out;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(std::string_view bundle) const {
  auto it = bundles_.find(bundle);
  return it == bundles_.end() ? std::vector<std::string>{} : it->second.dependencies;
}

// Without cycles, each dependency comes out before the bundles that need it, which is a usable
// load order. If A needs B and C, and B needs C, the walk goes down A, B, C, finishes C, then B,
// and skips C the second time: the result is C, B. An unknown bundle gives an empty list.
std::vector<std::string> AssetBundleManifest::GetAllDependencies(std::string_view bundle) const {
  std::vector<std::string> out;
  auto root = bundles_.find(bundle);
  if (root == bundles_.end()) return out;
  // Iterative depth-first walk (a long chain must not exhaust the stack).
  std::set<std::string_view> seen{root->first};
  struct Frame {
    const BundleInfo* info;
    std::string_view name;
    size_t next;
  };
  std::vector<Frame> stack{{&root->second, root->first, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.info->dependencies.size()) {
      // next moves on before push_back, which may reallocate the stack and leave f dangling; f is
      // not used after it.
      const std::string& dep = f.info->dependencies[f.next++];
      // Marked when first met, with the root marked from the start, so a cycle such as A, B, A
      // ends and gives just B.
      if (!seen.insert(dep).second) continue;
      auto it = bundles_.find(dep);
      if (it == bundles_.end()) continue;
      stack.push_back({&it->second, it->first, 0});
    } else {
      // All dependencies are done, so the name goes out now; the frame at the bottom is the
      // asked-for bundle and is left out.
      if (stack.size() > 1) out.emplace_back(f.name);
      stack.pop_back();
    }
  }
  return out;
}

Hash128 AssetBundleManifest::GetAssetBundleHash(std::string_view bundle) const {
  auto it = bundles_.find(bundle);
  return it == bundles_.end() ? Hash128{} : it->second.hash;
}

}  // namespace host
