// ABManifest: the bundle manifest of the game code's own bundles.
//
// The constructor removes every ".manifest" from the path and requests the
// bundle there through the cache (ABLoadResource::LoadElement); when it
// arrives, a copy of its asset "AssetBundleManifest" is kept and the bundle
// goes to the cache's waiting list with a delay of 5 seconds. Until then
// IsInit() is false and tasks load without dependencies. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {
class AssetBundleManifest;
}

namespace hybrid {

class ABManifest {
 public:
  explicit ABManifest(std::string_view strPath);
  ABManifest(const ABManifest&) = delete;
  ABManifest& operator=(const ABManifest&) = delete;

  bool IsInit() const { return m_state->m_manifest != nullptr; }
  // The relative names of every bundle the bundle needs, directly or not,
  // each once and dependencies first; empty before IsInit().
  std::vector<std::string> GetAllDependencies(std::string_view strPath) const;
  std::shared_ptr<host::AssetBundleManifest> m_manifest() const { return m_state->m_manifest; }

 private:
  // Shared with the cache's callback, which may come after this is gone.
  struct State {
    std::shared_ptr<host::AssetBundleManifest> m_manifest;
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace hybrid
