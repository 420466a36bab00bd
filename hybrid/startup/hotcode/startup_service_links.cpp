/*
 * Connects the start-up flow to the update manager, the hot-code loader and the asset system by
 * installing three callbacks in StartupLinks. Nothing is created at link time: the adapter and the
 * loader object are made when the flow first asks for them, and are held in function-local
 * statics. The adapter forwards each call to the live manager and changes only the form of the
 * error passed on completion.
 */
#include "hybrid/startup/hotcode/startup_service_links.h"

#include <memory>
#include <utility>

#include "hybrid/foundation/log/tck.h"
#include "hybrid/managed_assets/manager/managed_assets_split.h"
#include "hybrid/startup/hotcode/hot_init_manager_split.h"
#include "hybrid/startup/startup_links.h"
#include "hybrid/update/manager/ab_update_manager.h"

namespace hybrid {

namespace {

// The start-up flow's view of the update manager.
class UpdateManagerForStartup final : public IStartupUpdateManager {
 public:
  // The manager is held by reference and not owned, so an adapter may be used only while its
  // manager lives. The link below makes a new one when the manager changes.
  explicit UpdateManagerForStartup(ABUpdateManager& m) : m_(m) {}

  void TryUnCompression(std::function<void(float)> progress) override { m_.TryUnCompression(std::move(progress)); }
  void SaveStreamVersionToLocal() override { m_.SaveStreamVersionToLocal(); }
  void ParseLocalVersion() override { m_.ParseLocalVersion(); }
  bool Init(const std::string& versionListText, const std::string& supportMaxVer) override {
    return m_.Init(versionListText, supportMaxVer);
  }
  bool IsNeedUpdateRes() override { return m_.IsNeedUpdateRes(); }
  std::int64_t GetUpdateResFileSizeTotal() override { return m_.GetUpdateResFileSizeTotal(); }
  std::string GetUpdateResFileSize() override { return m_.GetUpdateResFileSize(); }
  void StartUpdateResZip(std::function<void(float, std::int64_t, const std::string&)> progress,
                         std::function<void(const std::optional<std::string>&, const std::any&)> completed) override {
    // The task reports "" for success; the flow reads no error as success.
    m_.StartUpdateResZip(std::move(progress), [completed = std::move(completed)](const std::string& error,
                                                                                 const std::any& param) {
      // An empty error becomes nullopt, while a text such as "disk full" is passed on unchanged.
      // An empty callback is allowed and drops the result.
      if (completed) completed(error.empty() ? std::nullopt : std::optional<std::string>(error), param);
    });
  }
  void UnCompressFileProgress(const std::string& path, std::function<void(float)> progress) override {
    m_.UnCompressFileProgress(path, std::move(progress));
  }
  void SaveLocalVersion(const std::string& version) override { m_.SaveLocalVersion(version); }
  // Both versions are static on ABUpdateManager, so this does not go through m_: the remote
  // resource version simply becomes the local one.
  void AdoptRemoteResVersion() override { ABUpdateManager::_LocalResVersion(ABUpdateManager::_RemoteResVersion()); }

 private:
  ABUpdateManager& m_;
};

// The holder is allocated once and never deleted, so no destructor of it runs at program exit,
// when other statics may already be gone.
std::unique_ptr<UpdateManagerForStartup>& Adapter() {
  static auto* adapter = new std::unique_ptr<UpdateManagerForStartup>();
  return *adapter;
}
// Remembers which manager the current adapter refers to. It is only compared with the live one,
// never dereferenced.
ABUpdateManager*& AdaptedManager() {
  static ABUpdateManager* manager = nullptr;
  return manager;
}

std::unique_ptr<HotInitManagerSplit>& RunningHotInit() {
  static auto* running = new std::unique_ptr<HotInitManagerSplit>();
  return *running;
}

}  // namespace

void LinkStartupServices() {
  StartupLinks::SetUpdateManager([]() -> IStartupUpdateManager* {
    ABUpdateManager* live = ABUpdateManager::Inst();
    if (live == nullptr) return nullptr;
    // Replacing the adapter destroys the previous one, so callers must not keep the returned
    // pointer across a change of manager.
    if (AdaptedManager() != live || !Adapter()) {
      Adapter() = std::make_unique<UpdateManagerForStartup>(*live);
      AdaptedManager() = live;
    }
    return Adapter().get();
  });
  StartupLinks::SetHotInit([](std::function<void()> dgInitSuc) {
    // The object is stored before HotInit() runs, so it has an owner if its work continues after
    // the call returns. Assigning here also destroys the loader of an earlier call, so a second
    // start must not overlap one that is still needed.
    RunningHotInit() = std::make_unique<HotInitManagerSplit>(std::move(dgInitSuc));
    RunningHotInit()->HotInit();
  });
  // The hot-code loader has started the asset system by the time the entry
  // object is asked for: it comes from its bundle (or wherever the asset
  // system's load mode finds it), not from the built-in resources.
  StartupLinks::SetEntryTemplate([](const std::string& name) {
    TCK::TINFO("The hot-update entry object " + name + " is loaded through the asset system");
    return ManagedAssetsSplit::LoadAsset(name);
  });
}

}  // namespace hybrid
