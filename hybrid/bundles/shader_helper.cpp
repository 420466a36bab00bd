/*
 * Finds shaders by name through a list that maps names to asset paths, and keeps the loaded ones
 * in a cache. Init fills the path map asynchronously; until its callback has run, Find sees no
 * paths and goes to the host's lookup. Map, cache and the init flag live in one shared state
 * object. Unloading drops the cache entry and releases the asset by its listed path, so the path
 * map has to outlive the cache entries.
 */
#include "hybrid/bundles/shader_helper.h"

#include <string_view>
#include <utility>

#include "host/assets/asset.h"
#include "host/assets/bundle_assets.h"
#include "host/platform/log.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/utils/play_state.h"
#include "hybrid/managed_assets/manager/managed_assets_split.h"
#include "hybrid/managed_assets/resources/resource_pool.h"

namespace hybrid {

namespace {

using ManagedAssets::ResourceLoadManager;

struct ShaderState {
  bool init = false;
  std::map<std::string, std::string> path;
  std::map<std::string, std::shared_ptr<host::Shader>> cache;
};
// Built on first use, so it does not depend on the initialisation order of other static objects.
ShaderState& State() {
  static ShaderState state;
  return state;
}

bool ManagedMode() { return ManagedAssetsSplit::LoadMode == ManagedAssetsSplit::EMLoadMode::ManagedAssetsMode; }

void ReadList(const std::string& text) {
  for (auto& [name, path] : ShaderHelper::ReadShaderList(text)) {
    if (State().path.contains(name)) {
      host::Debug::LogWarning("Shader:" + name + " has More then one copy!!");
      continue;
    }
    State().path.emplace(std::move(name), std::move(path));
  }
}

}  // namespace

// Splits at each CR or LF, so "\r\n" yields an extra empty line, which is skipped. "A|x/y|z"
// becomes ("A", "x/y"), and "A" alone becomes ("A", "").
std::vector<std::pair<std::string, std::string>> ShaderHelper::ReadShaderList(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> entries;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    // When no line end is left, this moves pos past the size and ends the loop.
    pos = end + 1;
    if (line.empty()) continue;
    const size_t bar = line.find('|');
    std::string path;
    if (bar != std::string_view::npos) {
      const std::string_view rest = line.substr(bar + 1);
      path = std::string(rest.substr(0, rest.find('|')));
    }
    entries.emplace_back(std::string(line.substr(0, bar)), std::move(path));
  }
  return entries;
}

bool ShaderHelper::bInit() { return State().init; }
const std::map<std::string, std::string>& ShaderHelper::mShaderPath() { return State().path; }
const std::map<std::string, std::shared_ptr<host::Shader>>& ShaderHelper::mShaderCache() { return State().cache; }

void ShaderHelper::ResetForTests() { State() = ShaderState{}; }

void ShaderHelper::Init(std::function<void()> loaded) {
  if (State().init) return;
  // Set before the load starts, so a second call made while the list is still loading is ignored
  // too.
  State().init = true;
  ResourceLoadManager::Instance()->LoadAsync(
      con_CollectShaderFind, host::TextAsset::StaticType(),
      [loaded = std::move(loaded)](const std::shared_ptr<host::Object>& asset) {
        if (auto text = host::Cast<host::TextAsset>(asset))
          ReadList(text->text());
        else
          host::Debug::LogWarning(std::string("ShaderHelper: the shader list \"") + con_CollectShaderFind +
                                  "\" could not be loaded; shaders are found by the host's lookup only");
        // Runs after the list has been read, so the callback can already look up paths, and before
        // the list asset is released.
        if (loaded) loaded();
        ResourceLoadManager::Instance()->UnloadAsset(con_CollectShaderFind, host::TextAsset::StaticType(), false);
      });
}

std::string ShaderHelper::TrasnShaderToPath(const std::string& strShader) {
  auto it = State().path.find(strShader);
  return it == State().path.end() ? std::string() : it->second;
}

// Only shaders loaded through a listed path are cached; a result of the host's lookup is asked for
// anew on each call. A listed path that fails to load also ends at the host's lookup.
std::shared_ptr<host::Shader> ShaderHelper::Find(const std::string& strShader) {
  if (!IsGamePlaying() || !ManagedMode()) return host::Shader::Find(strShader);
  auto& cache = State().cache;
  if (auto it = cache.find(strShader); it != cache.end()) {
    // A cached pointer can be non-null while its host object is already destroyed, hence the test
    // for life rather than for null.
    if (host::Object::IsAlive(it->second)) return it->second;
    cache.erase(it);  // its bundle was unloaded with its assets
  }
  const std::string path = TrasnShaderToPath(strShader);
  if (!path.empty()) {
    if (auto shader = ResourceLoadManager::Instance()->Load<host::Shader>(path)) {
      cache[strShader] = shader;
      return shader;
    }
  }
  return host::Shader::Find(strShader);
}

void ShaderHelper::UnLoad(const std::shared_ptr<host::Shader>& shader) {
  if (shader) UnLoad(shader->Name());
}

// A name that is not in the cache is ignored, so a second call does not release the asset twice.
void ShaderHelper::UnLoad(const std::string& strShader) {
  if (!ManagedMode()) return;
  auto it = State().cache.find(strShader);
  if (it == State().cache.end()) return;
  State().cache.erase(it);
  ResourceLoadManager::Instance()->UnloadAsset(TrasnShaderToPath(strShader), host::Shader::StaticType(), false);
}

// Outside the managed mode nothing is released and an error is logged for each entry, but the
// cache is emptied all the same.
void ShaderHelper::ClearAll() {
  for (const auto& [name, shader] : State().cache) {
    if (ManagedMode())
      ResourceLoadManager::Instance()->UnloadAsset(TrasnShaderToPath(name), host::Shader::StaticType(), false);
    else
      TCK::TERRO("invalid load mode:ResourcesMode");
  }
  State().cache.clear();
}

}  // namespace hybrid
