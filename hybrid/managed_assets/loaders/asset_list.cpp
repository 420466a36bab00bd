/*
 * Brings a list of asset loaders to one merged result, asking them all or trying them in turn
 * until one has assets. For a loader still pending, LoadRequest queues a wait command and, behind
 * the waits, a command that completes the list or checks that loader. Both ways end in Complete,
 * which gathers the live assets, marks the list done and raises the events. Commands come from a
 * pool shared by all lists, and those that call back into a list hold it weakly.
 */
#include "hybrid/managed_assets/loaders/asset_list.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace hybrid::ManagedAssets {

namespace {
std::vector<std::shared_ptr<Command>>& CommandPool() {
  static std::vector<std::shared_ptr<Command>> pool;
  return pool;
}
AssetArray& TempLoadedAssets() {
  static AssetArray scratch;
  return scratch;
}
}  // namespace

host::Event<AssetList*>& AssetList::onAssetListLoaded() {
  static host::Event<AssetList*> event;
  return event;
}

host::Event<AssetList*, std::shared_ptr<AssetArray>>& AssetList::assetChanged() {
  static host::Event<AssetList*, std::shared_ptr<AssetArray>> event;
  return event;
}

std::shared_ptr<Command> AssetList::TakeCommand() {
  auto& pool = CommandPool();
  if (pool.empty()) return std::make_shared<Command>();
  auto c = std::move(pool.back());
  pool.pop_back();
  return c;
}

void AssetList::Recycle(Command& command) {
  command.data.reset();
  command.cmd = nullptr;
  command.finishFunc = nullptr;
  CommandPool().push_back(std::static_pointer_cast<Command>(command.shared_from_this()));
}

AssetList::AssetList(std::string path, const host::TypeInfo& type, LoadThreadMode loadMode, bool loadAllAssets)
    : AssetLoaderBase(true), systemTypeInstance(&type), _loadAll(loadAllAssets) {
  loadPath = std::move(path);
  assetSource = AssetSource::Resources;
  loadAssetMode = loadMode;
}

AssetList::~AssetList() {
  if (_queueCommands) _queueCommands->Clear();
}

bool AssetList::MoveNext() { throw std::logic_error("AssetList is not stepped as a routine"); }

QueueCommands& AssetList::Queue() {
  if (!_queueCommands) _queueCommands = std::make_shared<QueueCommands>();
  return *_queueCommands;
}

void AssetList::SetLoadThreadMode(LoadThreadMode mode) {
  if (_done || mode == loadAssetMode) return;
  if (loadAssetMode != LoadThreadMode::Asynchronous) return;  // only async lists switch, to sync
  loadAssetMode = mode;
  ResetLoadingCommand();
}

void AssetList::AssetLoaderLoad(const std::shared_ptr<AssetLoader>& loader) {
  // Load-all has to be set before the request, since turning it on makes the loader ready to load
  // again. The unloadable flag can be cleared here but not set.
  loader->loadAllAssets(_loadAll);
  loader->unloadable = loader->unloadable && unloadable;
  loader->LoadRequest(loadAssetMode, ThreadPriority::Normal);
}

std::shared_ptr<Command> AssetList::WaitCommand(const std::shared_ptr<AssetLoader>& loader) {
  auto c = TakeCommand();
  c->data = std::weak_ptr<AssetLoader>(loader);
  c->finishFunc = [](Command& self) {
    // A loader that no longer exists counts as finished, so the queue does not wait for it for
    // ever.
    auto l = std::any_cast<std::weak_ptr<AssetLoader>>(self.data).lock();
    if (l && !l->isDone()) return false;
    Recycle(self);
    return true;
  };
  return c;
}

void AssetList::LoadRequest(LoadThreadMode mode, ThreadPriority) {
  SetLoadThreadMode(mode);
  if (_done) {
    Call();
    return;
  }
  if (_loadAll) {
    // The loop walks a copy, so a change to _assetList during a loader's request cannot upset it.
    // A repeated request asks the loaders again but adds no second set of waits.
    for (const auto& loader : std::vector<std::shared_ptr<AssetLoader>>(_assetList)) {
      AssetLoaderLoad(loader);
      if (!loader->isDone() && !_allAssetLoading) Queue().Enqueue(WaitCommand(loader), true);
    }
    _allAssetLoading = true;
    AddOnLoadedCall();
  } else {
    LoadOneAssetByQueue(0);
  }
}

void AssetList::AddOnLoadedCall() {
  if (!_queueCommands || !_queueCommands->MoveNext()) {
    Complete();
    return;
  }
  auto c = TakeCommand();
  std::weak_ptr<AssetLoaderBase> weak = weak_from_this();
  // The finish function itself completes the list and answers true, so this step costs no extra
  // frame once the waits ahead of it are over.
  c->finishFunc = [weak](Command& self) {
    if (auto list = weak.lock()) static_cast<AssetList&>(*list).Complete();
    Recycle(self);
    return true;
  };
  Queue().Enqueue(c, true);
}

// With three loaders of which only the second has assets, index 0 fails its check, index 1
// completes the list and index 2 is not asked. Running past the end completes the list as well.
void AssetList::LoadOneAssetByQueue(size_t index) {
  if (index >= _assetList.size()) {
    Complete();
    return;
  }
  ResetLoadingCommand();
  auto loader = _assetList[index];
  AssetLoaderLoad(loader);
  if (loader->isDone()) {
    OneAssetLoadedCheck(index);
    return;
  }
  // The wait goes in without starting; adding the check starts both in order, so the check runs
  // after the loader is done or gone.
  Queue().Enqueue(WaitCommand(loader), false);
  auto check = TakeCommand();
  std::weak_ptr<AssetLoaderBase> weak = weak_from_this();
  check->cmd = [weak, index](Command& self) {
    // Recycling clears this very function: what it needs is taken first,
    // and the command goes back to the pool only after the check, so the
    // check's own next step cannot take it while it still runs.
    const std::weak_ptr<AssetLoaderBase> owner = weak;
    const size_t at = index;
    if (auto list = owner.lock()) static_cast<AssetList&>(*list).OneAssetLoadedCheck(at);
    Recycle(self);
  };
  Queue().Enqueue(check, true);
}

void AssetList::OneAssetLoadedCheck(size_t index) {
  if (index < _assetList.size() && _assetList[index]->haveAssets())
    Complete();
  else
    LoadOneAssetByQueue(index + 1);
}

void AssetList::Complete() {
  AssetArray& scratch = TempLoadedAssets();
  scratch.clear();
  for (const auto& loader : _assetList)
    for (const auto& a : loader->Assets)
      if (host::Object::IsAlive(a)) scratch.push_back(a);
  const std::shared_ptr<AssetArray> before = _assets;
  // Three assets before and three now overwrite the same array, so assetChanged stays silent;
  // three before and four now make a new array and raise it with the old one. Finding none keeps
  // the earlier array.
  if (!scratch.empty()) {
    if (_assets && _assets->size() == scratch.size())
      std::copy(scratch.begin(), scratch.end(), _assets->begin());
    else
      _assets = std::make_shared<AssetArray>(scratch);
    scratch.clear();
  }
  _done = true;
  if (assetChanged().size() > 0 && _assets != before) assetChanged().Invoke(this, before);
  Call();
}

void AssetList::Call() {
  onAssetListLoaded().Invoke(this);
  AssetLoaderBase::Call();
}

void AssetList::ResetLoadingCommand() {
  _done = false;
  if (!_queueCommands) return;
  // The command in progress has already left the queue, so it is stopped but not pooled; the
  // waiting ones are recycled.
  _queueCommands->Clear([](std::deque<std::shared_ptr<Command>>& rest) {
    for (auto& c : rest) Recycle(*c);
  });
}

void AssetList::SwitchToLoadAll() {
  if (_loadAll) return;
  _loadAll = true;
  _allAssetLoading = false;
  ResetLoadingCommand();
}

bool AssetList::AddLoader(const std::shared_ptr<AssetLoader>& loader) {
  if (!loader || std::find(_assetList.begin(), _assetList.end(), loader) != _assetList.end()) return false;
  _assetList.push_back(loader);
  // The loader gives this reference back once, in UnloadAssetBundle, so a duplicate must not take
  // a second one.
  if (loader->assetBundleLoader) loader->assetBundleLoader->IncreaseReferenceCount(1);
  return true;
}

bool AssetList::UnloadList() {
  bool held = false;
  // UnloadLoader stands first so that it runs for every loader, even after one has answered true.
  for (const auto& loader : _assetList) held = loader->UnloadLoader() || held;
  _assetList.clear();
  _assets = nullptr;
  unloaded = true;
  return held;
}

}  // namespace hybrid::ManagedAssets
