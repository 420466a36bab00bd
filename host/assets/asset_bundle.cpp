/*
 * Loads asset bundles from files or memory and makes their entries into live objects on demand.
 * Bytes are checked into a BundleContents first, then BundleRegistry::Open turns that into a
 * listed AssetBundle whose scenes are registered. Worker threads only read and check files;
 * bundles are opened and requests completed in FinishOpen and CompletePending, on the main thread.
 * The load calls find entry indices and go through LoadEntry, which caches each object and calls
 * MakeEntry to build it, and building may load further entries from this or other loaded bundles.
 * Unloading takes the bundle off the registry's list before its objects are let go.
 */
#include "host/assets/asset_bundle.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "host/assets/asset_factory.h"
#include "host/assets/bundle_assets.h"
#include "host/assets/bundle_file.h"
#include "host/assets/resources.h"
#include "host/core/engine.h"
#include "host/platform/log.h"
#include "host/scene/document.h"
#include "host/scene/scene_manager.h"

namespace host {

namespace fs = std::filesystem;

// The checked bytes of one bundle and its table.
struct BundleContents {
  std::string what;            // the file or address, for log lines
  std::vector<uint8_t> bytes;  // from the header to the end of the bundle
  bundle_file::Layout layout;
};

namespace {

// Nested loads (a prefab whose reference is a prefab whose reference ...)
// stop here, so a hostile chain cannot exhaust the stack.
constexpr int kMaxNestedLoads = 64;

// The caller must pass a real `error`, since a CRC mismatch is written to it unconditionally. A
// `crc` of 0 means that no checksum is compared.
std::shared_ptr<BundleContents> CheckBytes(std::vector<uint8_t> bytes, uint32_t crc, std::string what,
                                           std::string* error) {
  auto layout = bundle_file::ReadLayout(bytes, error);
  if (!layout) return nullptr;
  // Cuts off whatever follows the bundle, so that the checksum covers the bundle's own bytes and
  // nothing after them.
  bytes.resize(static_cast<size_t>(layout->bundleSize));
  if (crc != 0 && bundle_file::Crc32(bytes) != crc) {
    *error = "CRC mismatch";
    return nullptr;
  }
  auto c = std::make_shared<BundleContents>();
  c->what = std::move(what);
  c->bytes = std::move(bytes);
  c->layout = std::move(*layout);
  return c;
}

// Reads the bundle at `offset` of `path`; every size is checked against the
// file's size before anything is reserved.
std::shared_ptr<BundleContents> ReadBundleFile(const std::string& path, uint32_t crc, uint64_t offset,
                                               std::string* error) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    *error = "no such file";
    return nullptr;
  }
  const uint64_t fileSize = fs::file_size(path, ec);
  if (ec) {
    *error = "cannot read the file";
    return nullptr;
  }
  if (offset > fileSize) {
    *error = "offset " + std::to_string(offset) + " is beyond the file's " + std::to_string(fileSize) + " bytes";
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open the file";
    return nullptr;
  }
  // With a file of 1000 bytes and an offset of 200, 800 bytes are available, and a bundle that
  // declares 900 is refused before its buffer is allocated.
  const uint64_t available = fileSize - offset;
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(available, bundle_file::kFixedHeaderSize)));
  in.seekg(static_cast<std::streamoff>(offset));
  if (!head.empty() && !in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()))) {
    *error = "cannot read the file";
    return nullptr;
  }
  // Cleared so that an empty text after ReadDeclaredSize shows that it gave no reason, in which
  // case a general one is filled in.
  error->clear();
  auto declared = bundle_file::ReadDeclaredSize(head, error);
  if (!declared) {
    if (error->empty()) *error = "truncated bundle header";
    return nullptr;
  }
  if (*declared > available) {
    *error = "truncated bundle: declares " + std::to_string(*declared) + " bytes, " + std::to_string(available) +
             " present";
    return nullptr;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(*declared));
  // The stream already stands behind the header, so those bytes are copied over and the next read
  // fetches only the rest.
  std::memcpy(bytes.data(), head.data(), head.size());
  const auto rest = static_cast<std::streamsize>(bytes.size() - head.size());
  // The size was checked against the file above, so a short read here means that the file no
  // longer matches it.
  if (rest > 0 && !in.read(reinterpret_cast<char*>(bytes.data() + head.size()), rest)) {
    *error = "the file changed while it was read";
    return nullptr;
  }
  return CheckBytes(std::move(bytes), crc, path, error);
}

void LogRefused(std::string_view what, std::string_view why) {
  Debug::LogError("AssetBundle: cannot load \"" + std::string(what) + "\": " + std::string(why));
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}
std::string_view FileName(std::string_view name) {
  auto slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}
// Cuts at the first dot, not the last: "ui/icon.sprite.json" gives "icon". A file name that begins
// with a dot is kept whole, as its stem would be empty.
std::string_view Stem(std::string_view name) {
  auto file = FileName(name);
  auto dot = file.find('.');
  return dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot);
}

// Descriptors of the entry types, by their names.
const TypeInfo* TypeByName(std::string_view name) {
  static const TypeInfo* const kBuiltIn[] = {
      &TextAsset::StaticType(), &Texture2D::StaticType(), &Prefab::StaticType(),
      &DataAsset::StaticType(), &Sprite::StaticType(),    &SpriteAtlas::StaticType(),
      &Shader::StaticType(),    &Material::StaticType(),  &AssetBundleManifest::StaticType()};
  for (const TypeInfo* t : kBuiltIn)
    if (name == t->name) return t;
  for (const auto& k : AssetFactory::Kinds())
    if (name == k.type->name) return k.type;
  return nullptr;
}

std::optional<nlohmann::json> ParseJson(std::span<const uint8_t> bytes) {
  // The last argument turns exceptions off; a parse error comes back as a discarded value and
  // becomes nullopt here.
  auto j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Demands exactly `count` numbers. On failure `out` may already be partly overwritten, so callers
// give up instead of using it.
bool ReadFloats(const nlohmann::json& j, float* out, size_t count) {
  if (!j.is_array() || j.size() != count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!j[i].is_number()) return false;
    out[i] = j[i].get<float>();
  }
  return true;
}

// The paths of every {"asset": path} reference in a document, walked without
// recursion.
std::vector<std::string> AssetReferences(const nlohmann::json& doc) {
  std::vector<std::string> out;
  // Holds pointers into `doc`, which must stay unchanged during the walk. Keeping the stack on the
  // heap means that deep nesting costs memory and not call stack.
  std::vector<const nlohmann::json*> stack{&doc};
  while (!stack.empty()) {
    const nlohmann::json* j = stack.back();
    stack.pop_back();
    if (j->is_object()) {
      // Only an object whose sole key is "asset" with a string value is a reference; with a second
      // key beside it, the object is walked like any other.
      if (j->size() == 1) {
        auto it = j->find("asset");
        if (it != j->end() && it->is_string()) {
          out.push_back(it->get<std::string>());
          continue;
        }
      }
      for (const auto& [k, v] : j->items()) stack.push_back(&v);
    } else if (j->is_array()) {
      for (const auto& v : *j) stack.push_back(&v);
    }
  }
  // Sorted so that equal paths lie side by side and unique can drop them; each path is then
  // resolved once.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// The per-engine state: loaded bundles, pending requests, the read workers.

class BundleRegistry {
 public:
  explicit BundleRegistry(Engine& engine) : engine_(engine) {
    InstallDocumentResolver();
    hook_ = engine_.AddHook(FramePhase::EndOfFrame, [this] { CompletePending(); });
    sweepToken_ = Resources::AddSweepHandler([this] { Sweep(); });
  }
  ~BundleRegistry() {
    // Set before anything else, because UnloadWith reads it to leave the scene manager and the
    // engine alone while the registry goes down.
    closing_ = true;
    engine_.RemoveHook(hook_);
    {
      // Taking the lock stops a worker from missing the wake-up between testing stop_ and going to
      // sleep, which would make the join below hang.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
    // A caller may still hold one of these requests. Its callback points at this registry, so it
    // is removed, and assetBundle() then just answers the empty bundle.
    for (auto& p : opens_) p.request->finishNow_ = nullptr;
    // Moved out first, since UnloadWith calls Forget, which erases from loaded_ and would upset a
    // loop over it.
    auto bundles = std::move(loaded_);
    for (auto& b : bundles) b->UnloadWith(this, false);
  }
  BundleRegistry(const BundleRegistry&) = delete;
  BundleRegistry& operator=(const BundleRegistry&) = delete;

  static BundleRegistry& Of(Engine& e) { return e.Service<BundleRegistry>(); }
  // Answers null when there is no current engine or it has no registry, so callers must test the
  // result.
  static BundleRegistry* Find() {
    Engine* e = Engine::CurrentOrNull();
    return e ? e->FindService<BundleRegistry>() : nullptr;
  }

  Engine& engine() { return engine_; }
  bool closing() const { return closing_; }
  const std::vector<std::shared_ptr<AssetBundle>>& loaded() const { return loaded_; }

  std::shared_ptr<AssetBundle> Open(std::shared_ptr<BundleContents> contents) {
    // Names are unique among loaded bundles. The first one stays and the newcomer is refused with
    // a log line, even if it came from another file.
    for (const auto& b : loaded_)
      if (b->Name() == contents->layout.name) {
        LogRefused(contents->what, "another bundle named \"" + b->Name() + "\" is already loaded");
        return nullptr;
      }
    auto bundle = std::make_shared<AssetBundle>(std::move(contents));
    loaded_.push_back(bundle);
    // Done here and not in the constructor, because RegisterScenes calls shared_from_this, which
    // needs a shared_ptr that already owns the bundle.
    bundle->RegisterScenes();
    return bundle;
  }

  void Forget(AssetBundle* bundle) {
    std::erase_if(loaded_, [bundle](const auto& b) { return b.get() == bundle; });
  }

  std::shared_ptr<AssetBundleCreateRequest> OpenAsync(const std::string& path, uint32_t crc, uint64_t offset) {
    auto job = std::make_shared<OpenJob>();
    job->path = path;
    job->crc = crc;
    job->offset = offset;
    auto request = std::make_shared<AssetBundleCreateRequest>();
    // The request owns this callback, so capturing the request strongly would form a cycle that
    // keeps both alive.
    std::weak_ptr<AssetBundleCreateRequest> weak = request;
    request->finishNow_ = [this, job, weak] {
      if (auto r = weak.lock()) FinishOpen(r, job);
    };
    // The frame number holds completion back to a later frame: a request made in frame 10 is
    // completed by the hook at the end of frame 11 at the earliest, however fast the read is.
    // Asking for assetBundle() does not wait for that.
    opens_.push_back({request, job, engine_.time().frameCount});
    StartWorkers();
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(job);
    }
    wake_.notify_one();
    return request;
  }

  enum class LoadKind { One, WithSubAssets, All };

  std::shared_ptr<AssetBundleRequest> LoadAsync(AssetBundle& bundle, LoadKind kind, std::string_view name,
                                                const TypeInfo& type) {
    auto request = std::make_shared<AssetBundleRequest>();
    // Nothing is loaded yet. The strong reference keeps the bundle object alive until the request
    // is handled, and `type` is kept by address, so it must be a lasting descriptor and not a
    // temporary.
    loads_.push_back({request, std::static_pointer_cast<AssetBundle>(bundle.shared_from_this()), kind,
                      std::string(name), &type, engine_.time().frameCount});
    return request;
  }

 private:
  // Shared by the main thread and at most one reader. The path, crc and offset are set before
  // queueing and then only read; the mutex guards done, contents and error.
  struct OpenJob {
    std::string path;
    uint32_t crc = 0;
    uint64_t offset = 0;
    std::mutex mutex;
    std::condition_variable doneCv;
    bool done = false;
    std::shared_ptr<BundleContents> contents;
    std::string error;
  };
  struct PendingOpen {
    std::shared_ptr<AssetBundleCreateRequest> request;
    std::shared_ptr<OpenJob> job;
    int frame;
  };
  struct PendingLoad {
    std::shared_ptr<AssetBundleRequest> request;
    std::shared_ptr<AssetBundle> bundle;
    LoadKind kind;
    std::string name;
    const TypeInfo* type;
    int frame;
  };

  static void InstallDocumentResolver() {
    // The resolver is installed once per process, not once per registry, so it captures nothing
    // and looks up the current registry at each call.
    static std::once_flag once;
    std::call_once(once, [] {
      AddDocumentAssetResolver([](const std::string& path) -> std::shared_ptr<Object> {
        BundleRegistry* r = Find();
        if (!r || !r->engine_.IsMainThread()) return nullptr;
        // Iterates over a copy, which also keeps the bundles alive, so a load that changes loaded_
        // cannot break the loop.
        auto bundles = r->loaded_;
        for (const auto& b : bundles)
          if (auto found = b->LoadAsset(path)) return found;
        return nullptr;
      });
    });
  }

  void StartWorkers() {
    // Threads start with the first asynchronous open and are reused after that. The lower bound of
    // 1 matters because hardware_concurrency may answer 0.
    if (!workers_.empty()) return;
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  }

  void WorkerLoop() {
    for (;;) {
      std::shared_ptr<OpenJob> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        // Tested before the queue, so at shutdown jobs that are still waiting are dropped and not
        // read.
        if (stop_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      Run(*job);
    }
  }

  static void Run(OpenJob& job) {
    std::string error;
    std::shared_ptr<BundleContents> contents;
    // An exception leaving a worker thread would end the process, so it is turned into the job's
    // error text. The read runs without the lock, which is held only to publish the result.
    try {
      contents = ReadBundleFile(job.path, job.crc, job.offset, &error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    std::lock_guard lock(job.mutex);
    job.contents = std::move(contents);
    job.error = std::move(error);
    job.done = true;
    job.doneCv.notify_all();
  }

  static bool IsDone(OpenJob& job) {
    std::lock_guard lock(job.mutex);
    return job.done;
  }

  // Main thread: completes the request of `job`, waiting for the read (or
  // doing it here when no worker has taken it yet).
  void FinishOpen(const std::shared_ptr<AssetBundleCreateRequest>& request, const std::shared_ptr<OpenJob>& job) {
    // Being listed in opens_ is what makes a request unfinished. The entry is erased at once, so a
    // second call for the same job returns here and the request completes only once.
    auto it = std::find_if(opens_.begin(), opens_.end(), [&](const PendingOpen& p) { return p.job == job; });
    if (it == opens_.end()) return;
    opens_.erase(it);
    bool taken;
    {
      std::lock_guard lock(mutex_);
      // Under mutex_ a job is either still queued, and then removed here and run on this thread,
      // or already taken by a worker. It can never be read twice.
      auto q = std::find(queue_.begin(), queue_.end(), job);
      taken = q == queue_.end();
      if (!taken) queue_.erase(q);
    }
    if (!taken) Run(*job);
    // Locked only after Run, which takes the same mutex itself. If the job ran here, done is
    // already true and the wait returns at once.
    std::unique_lock lock(job->mutex);
    job->doneCv.wait(lock, [&] { return job->done; });
    auto contents = std::move(job->contents);
    std::string error = job->error;
    lock.unlock();
    // Drops the callback while it may be the very function running; assetBundle() calls a copy so
    // that this does not destroy it midway.
    request->finishNow_ = nullptr;
    if (contents)
      request->bundle_ = Open(std::move(contents));
    else
      LogRefused(job->path, error);
    // A failed open completes too, with an empty bundle_, so waiting code always goes on and has
    // to test the bundle.
    request->SetProgress(1.0f);
    request->Complete();
  }

  void CompletePending() {
    const int frame = engine_.time().frameCount;
    if (!opens_.empty()) {
      // Due entries are copied out first, because FinishOpen erases from opens_. An exception from
      // one request is logged and the rest still get their turn.
      std::vector<PendingOpen> due;
      for (const auto& p : opens_)
        if (p.frame < frame && IsDone(*p.job)) due.push_back(p);
      for (auto& p : due) {
        try {
          FinishOpen(p.request, p.job);
        } catch (...) {
          Debug::LogException(std::current_exception());
        }
      }
    }
    if (!loads_.empty()) {
      std::vector<PendingLoad> due;
      // Due requests leave loads_ before any of them runs, so a load requested during completion
      // joins the list without disturbing the loop and waits for a later frame.
      std::erase_if(loads_, [&](PendingLoad& l) {
        if (l.frame >= frame) return false;
        due.push_back(std::move(l));
        return true;
      });
      for (auto& l : due) {
        try {
          // The bundle may have been unloaded since the request was made; the request then
          // completes with no assets.
          if (l.bundle->isLoaded()) {
            switch (l.kind) {
              case LoadKind::One:
                if (auto a = l.bundle->LoadAsset(l.name, *l.type)) l.request->assets_.push_back(std::move(a));
                break;
              case LoadKind::WithSubAssets:
                l.request->assets_ = l.bundle->LoadAssetWithSubAssets(l.name, *l.type);
                break;
              case LoadKind::All:
                l.request->assets_ = l.bundle->LoadAllAssets(*l.type);
                break;
            }
          }
          l.request->SetProgress(1.0f);
          l.request->Complete();
        } catch (...) {
          Debug::LogException(std::current_exception());
        }
      }
    }
  }

  void Sweep() {
    auto bundles = loaded_;
    for (auto& b : bundles) b->DropUnused();
  }

  Engine& engine_;
  int hook_ = 0;
  int sweepToken_ = 0;
  bool closing_ = false;
  std::vector<std::shared_ptr<AssetBundle>> loaded_;
  std::vector<PendingOpen> opens_;
  std::vector<PendingLoad> loads_;

  // Guards queue_ and stop_, the only members that workers share with the main thread. The lists
  // above are used without it and must stay on the main thread.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<OpenJob>> queue_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// ---------------------------------------------------------------------------

std::shared_ptr<AssetBundle> AssetBundleCreateRequest::assetBundle() {
  if (!isDone() && finishNow_) {
    auto finish = finishNow_;
    finish();
  }
  return bundle_;
}

// The vectors marked "per entry" run parallel to the entry table: index i means the same entry in
// each of them, so their sizes must stay equal to the table's.
struct AssetBundle::Impl {
  std::shared_ptr<BundleContents> contents;
  std::vector<const TypeInfo*> types;              // per entry; null: scenes and unknown types
  std::vector<std::vector<uint32_t>> children;     // per entry
  std::vector<std::shared_ptr<Object>> loaded;     // per entry
  std::vector<char> loading;                       // per entry, while being made
  std::vector<int> sceneTokens;
  // How many LoadEntry calls of this bundle are currently nested; compared with kMaxNestedLoads.
  int depth = 0;

  const bundle_file::Entry& entry(uint32_t i) const { return contents->layout.entries[i]; }
  // A view into the bundle's bytes and not a copy, valid only while `contents` is held.
  std::span<const uint8_t> payload(uint32_t i) const {
    const auto& e = entry(i);
    return std::span<const uint8_t>(contents->bytes).subspan(static_cast<size_t>(e.offset),
                                                            static_cast<size_t>(e.size));
  }
  bool isScene(uint32_t i) const { return entry(i).type == bundle_file::kSceneType; }

  // The keys are views into the names stored in `contents`, so the map must not outlive them.
  std::unordered_map<std::string_view, uint32_t> exact;  // top-level entry names

  // The top-level entry addressed by `name` (see the header), or kNoEntry.
  uint32_t Find(std::string_view name) const {
    const auto& entries = contents->layout.entries;
    // An exact name wins over every looser match. Otherwise the first top-level entry in table
    // order is taken whose full name, file name or stem matches without regard to ASCII case, so
    // "icon" finds "ui/Icon.png".
    if (auto it = exact.find(name); it != exact.end()) return it->second;
    for (uint32_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      if (e.parent != bundle_file::kNoEntry) continue;
      if (EqualsNoCase(e.name, name) || EqualsNoCase(FileName(e.name), name) || EqualsNoCase(Stem(e.name), name))
        return i;
    }
    return bundle_file::kNoEntry;
  }
};

AssetBundle::AssetBundle(std::shared_ptr<BundleContents> contents)
    : Object(contents->layout.name), impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  const auto& entries = contents->layout.entries;
  m.types.resize(entries.size());
  m.children.resize(entries.size());
  m.loaded.resize(entries.size());
  m.loading.resize(entries.size());
  for (uint32_t i = 0; i < entries.size(); ++i) {
    // Scenes keep a null type, which makes the load calls pass over them; their documents are
    // reached through the registered scene sources instead.
    if (entries[i].type != bundle_file::kSceneType) m.types[i] = TypeByName(entries[i].type);
    // Relies on parent being either kNoEntry or a valid index of this table. Children end up in
    // table order, which decides which one LoadAsset picks.
    if (entries[i].parent != bundle_file::kNoEntry) m.children[entries[i].parent].push_back(i);
  }
  // `entries` stays valid after this move, as it refers into the shared contents and not into the
  // pointer.
  m.contents = std::move(contents);
  for (uint32_t i = 0; i < entries.size(); ++i)
    if (entries[i].parent == bundle_file::kNoEntry) m.exact.emplace(entries[i].name, i);
}

// Defined here, where Impl is a complete type, because destroying impl_ needs its definition.
AssetBundle::~AssetBundle() = default;

void AssetBundle::RegisterScenes() {
  Impl& m = *impl_;
  // The scene manager keeps the callbacks below, so they hold the bundle weakly and do not prolong
  // its life; once it is gone or unloaded, the source answers nullopt.
  std::weak_ptr<AssetBundle> weak = std::static_pointer_cast<AssetBundle>(shared_from_this());
  for (uint32_t i = 0; i < m.contents->layout.entries.size(); ++i) {
    if (!m.isScene(i) || m.entry(i).parent != bundle_file::kNoEntry) continue;
    const std::string path = m.entry(i).name;
    SceneDocumentSource source = [weak, i]() -> std::optional<nlohmann::json> {
      auto b = weak.lock();
      if (!b || !b->loaded_) return std::nullopt;
      auto doc = ParseJson(b->impl_->payload(i));
      if (!doc) Debug::LogError("AssetBundle: scene \"" + b->impl_->entry(i).name + "\" is not valid JSON");
      return doc;
    };
    AssetResolver resolver = [weak](const std::string& ref) -> std::shared_ptr<Object> {
      auto b = weak.lock();
      return b ? b->ResolveReference(ref, Object::StaticType()) : nullptr;
    };
    m.sceneTokens.push_back(SceneManager::RegisterSceneSource(path, std::move(source), std::move(resolver)));
  }
}

// Looks in this bundle first and then in the other loaded ones, in the order they were opened. An
// unloaded bundle skips itself but still searches the others.
std::shared_ptr<Object> AssetBundle::ResolveReference(std::string_view name, const TypeInfo& type) {
  if (loaded_)
    if (auto own = LoadAsset(name, type)) return own;
  if (BundleRegistry* r = BundleRegistry::Find()) {
    auto bundles = r->loaded();
    for (const auto& b : bundles)
      if (b.get() != this)
        if (auto found = b->LoadAsset(name, type)) return found;
  }
  return nullptr;
}

std::shared_ptr<Shader> AssetBundle::ResolveShader(std::string_view shaderName) {
  auto match = [&](AssetBundle& b) -> std::shared_ptr<Shader> {
    // Compares the name of the made Shader and not that of its entry, so the bundle's shaders have
    // to be loaded to be searched. LoadEntry's cache makes repeated searches cheaper.
    for (auto& s : b.LoadAllAssets(Shader::StaticType()))
      if (s->Name() == shaderName) return Cast<Shader>(s);
    return nullptr;
  };
  if (loaded_)
    if (auto own = match(*this)) return own;
  if (BundleRegistry* r = BundleRegistry::Find()) {
    auto bundles = r->loaded();
    for (const auto& b : bundles)
      if (b.get() != this)
        if (auto found = match(*b)) return found;
  }
  // Last resort after all loaded bundles: a shader that is known outside them.
  return Shader::Find(shaderName);
}

std::shared_ptr<Object> AssetBundle::LoadEntry(uint32_t i) {
  Impl& m = *impl_;
  // Repeated loads share one object. One that was destroyed while still cached is not handed out;
  // its slot is emptied and the asset made anew.
  if (Object::IsAlive(m.loaded[i].get())) return m.loaded[i];
  m.loaded[i].reset();
  const TypeInfo* type = m.types[i];
  // A set loading flag means that this entry is already being made further up the stack. Answering
  // null breaks the cycle: if A refers to B and B to A, then B is built without A.
  if (!type || m.loading[i]) return nullptr;
  if (m.depth >= kMaxNestedLoads) {
    Debug::LogWarning("AssetBundle \"" + Name() + "\": references nest too deep at \"" + m.entry(i).name + "\"");
    return nullptr;
  }
  const auto& e = m.entry(i);
  // A top-level entry takes its short name, so "ui/icon.png" becomes "icon"; a sub-asset keeps its
  // full entry name.
  const std::string name = e.parent == bundle_file::kNoEntry ? std::string(Stem(e.name)) : e.name;
  auto bytes = m.payload(i);
  std::string error;
  std::shared_ptr<Object> made;
  // The flag and the depth are put back after the catch, so that a build that throws does not
  // leave the entry blocked for good.
  m.loading[i] = 1;
  ++m.depth;
  try {
    made = MakeEntry(i, *type, name, bytes, &error);
  } catch (const std::exception& ex) {
    error = ex.what();
    made = nullptr;
  }
  --m.depth;
  m.loading[i] = 0;
  // Failures are not cached: the slot stays empty, and the next load tries again and logs again.
  if (!made) {
    Debug::LogError("AssetBundle \"" + Name() + "\": cannot load \"" + e.name + "\" (" + e.type + "): " +
                    (error.empty() ? std::string("no asset made") : error));
    return nullptr;
  }
  m.loaded[i] = made;
  return made;
}

// Picks the builder by the exact descriptor and not by IsA, so any type without a branch here goes
// to AssetFactory. A null result makes LoadEntry log `error`, or a general text when that is
// empty.
std::shared_ptr<Object> AssetBundle::MakeEntry(uint32_t i, const TypeInfo& type, const std::string& name,
                                               std::span<const uint8_t> bytes, std::string* error) {
  Impl& m = *impl_;
  auto json = [&]() -> std::optional<nlohmann::json> {
    auto j = ParseJson(bytes);
    if (!j) *error = "not valid JSON";
    return j;
  };
  if (&type == &Prefab::StaticType()) {
    auto doc = json();
    if (!doc) return nullptr;
    if (!doc->is_object() || !doc->contains("objects") || !(*doc)["objects"].is_array()) {
      *error = "not an object document";
      return nullptr;
    }
    // References are resolved now and held by the prefab, so it keeps
    // working once its bundles are unloaded.
    auto found = std::make_shared<std::map<std::string, std::shared_ptr<Object>>>();
    // Must run before the document is moved into the prefab below. A reference that cannot be
    // resolved is left out and does not fail the prefab; the resolver answers null for it.
    for (const auto& ref : AssetReferences(*doc))
      if (auto o = ResolveReference(ref, Object::StaticType())) (*found)[ref] = std::move(o);
    auto prefab = std::make_shared<Prefab>(name, std::move(*doc));
    // The resolver captures only the shared map and not the bundle, so the prefab holds the
    // referenced objects themselves.
    prefab->SetAssetResolver([found](const std::string& path) -> std::shared_ptr<Object> {
      auto it = found->find(path);
      return it == found->end() ? nullptr : it->second;
    });
    return prefab;
  }
  if (&type == &Sprite::StaticType()) {
    auto j = json();
    if (!j) return nullptr;
    // The pivot defaults to the middle. The zero rect is a placeholder that is filled from the
    // texture further down.
    float rect[4] = {0, 0, 0, 0}, pivot[2] = {0.5f, 0.5f};
    if (!j->is_object() || !j->contains("texture") || !(*j)["texture"].is_string()) {
      *error = "a sprite names its \"texture\"";
      return nullptr;
    }
    if (j->contains("rect") && !ReadFloats((*j)["rect"], rect, 4)) {
      *error = "\"rect\" is [x, y, width, height]";
      return nullptr;
    }
    if (j->contains("pivot") && !ReadFloats((*j)["pivot"], pivot, 2)) {
      *error = "\"pivot\" is [x, y]";
      return nullptr;
    }
    auto tex = Cast<Texture2D>(ResolveReference((*j)["texture"].get<std::string>(), Texture2D::StaticType()));
    if (!tex) {
      *error = "texture \"" + (*j)["texture"].get<std::string>() + "\" not found";
      return nullptr;
    }
    // Without a "rect" the sprite covers the whole texture: a 64 by 32 image gives {0, 0, 64, 32}.
    // The size is read before `tex` is moved into the sprite.
    if (!j->contains("rect")) {
      rect[2] = static_cast<float>(tex->width());
      rect[3] = static_cast<float>(tex->height());
    }
    return std::make_shared<Sprite>(name, std::move(tex), Rect{rect[0], rect[1], rect[2], rect[3]},
                                    Vector2{pivot[0], pivot[1]});
  }
  if (&type == &SpriteAtlas::StaticType()) {
    std::vector<std::shared_ptr<Sprite>> sprites;
    // Only direct children that are sprites belong to the atlas. They go through LoadEntry, so the
    // atlas shares them with direct loads; one that fails is logged there and left out, and the
    // atlas is still made.
    for (uint32_t c : m.children[i])
      if (m.types[c] && m.types[c]->IsA(Sprite::StaticType()))
        if (auto s = Cast<Sprite>(LoadEntry(c))) sprites.push_back(std::move(s));
    return std::make_shared<SpriteAtlas>(name, std::move(sprites));
  }
  if (&type == &Shader::StaticType()) {
    auto j = json();
    if (!j) return nullptr;
    return Shader::FromJson(*j, error);
  }
  if (&type == &Material::StaticType()) {
    auto j = json();
    if (!j) return nullptr;
    if (!j->is_object()) {
      *error = "a material is a JSON object";
      return nullptr;
    }
    std::shared_ptr<Shader> shader;
    if (auto s = j->find("shader"); s != j->end()) {
      if (!s->is_string()) {
        *error = "\"shader\" is a shader name";
        return nullptr;
      }
      // A missing shader is only a warning and the material is made without one, whereas a field
      // of the wrong type refuses the whole material.
      shader = ResolveShader(s->get<std::string>());
      if (!shader)
        Debug::LogWarning("AssetBundle \"" + Name() + "\": material \"" + name + "\" has no shader \"" +
                          s->get<std::string>() + "\"");
    }
    auto mat = std::make_shared<Material>(name, std::move(shader));
    if (auto q = j->find("renderQueue"); q != j->end()) {
      if (!q->is_number_integer()) {
        *error = "\"renderQueue\" is an integer";
        return nullptr;
      }
      mat->SetRenderQueue(q->get<int>());
    }
    if (auto t = j->find("tags"); t != j->end()) {
      if (!t->is_object()) {
        *error = "\"tags\" is an object of texts";
        return nullptr;
      }
      for (const auto& [k, v] : t->items()) {
        if (!v.is_string()) {
          *error = "\"tags\" is an object of texts";
          return nullptr;
        }
        mat->SetOverrideTag(k, v.get<std::string>());
      }
    }
    if (auto vs = j->find("vectors"); vs != j->end()) {
      if (!vs->is_object()) {
        *error = "\"vectors\" is an object of vectors";
        return nullptr;
      }
      for (const auto& [k, v] : vs->items()) {
        float f[4] = {0, 0, 0, 0};
        // The size is tested before ReadFloats because f has room for four numbers. Absent
        // components stay 0, so [1, 0.5] becomes (1, 0.5, 0, 0).
        if (!v.is_array() || v.empty() || v.size() > 4 || !ReadFloats(v, f, v.size())) {
          *error = "a vector is an array of 1 to 4 numbers";
          return nullptr;
        }
        mat->SetVector(k, Vector4{f[0], f[1], f[2], f[3]});
      }
    }
    return mat;
  }
  if (&type == &AssetBundleManifest::StaticType()) {
    return AssetBundleManifest::FromJson(
        name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
  }
  // The factory gets its own copy of the bytes, since `bytes` is just a view into the bundle.
  return AssetFactory::FromBytes(type, name, std::vector<uint8_t>(bytes.begin(), bytes.end()), error);
}

// Reads and checks on the calling thread. The registry is touched only once the contents are good,
// so a refused file leaves nothing behind but a log line.
std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, uint32_t crc, uint64_t offset) {
  std::string error;
  auto contents = ReadBundleFile(path, crc, offset, &error);
  if (!contents) {
    LogRefused(path, error);
    return nullptr;
  }
  return BundleRegistry::Of(Engine::Current()).Open(std::move(contents));
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path, uint32_t crc,
                                                                         uint64_t offset) {
  return BundleRegistry::Of(Engine::Current()).OpenAsync(path, crc, offset);
}

// `what` serves only as the label for log lines. The bytes are taken over and trimmed to the
// bundle's declared size.
std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<uint8_t> bytes, uint32_t crc,
                                                         std::string_view what) {
  std::string error;
  auto contents = CheckBytes(std::move(bytes), crc, std::string(what), &error);
  if (!contents) {
    LogRefused(what, error);
    return nullptr;
  }
  return BundleRegistry::Of(Engine::Current()).Open(std::move(contents));
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
  BundleRegistry* r = BundleRegistry::Find();
  return r ? r->loaded() : std::vector<std::shared_ptr<AssetBundle>>{};
}

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
  // Works on the copy that GetAllLoadedAssetBundles returns, because each Unload removes its
  // bundle from the registry's own list.
  for (auto& b : GetAllLoadedAssetBundles()) b->Unload(unloadAllObjects);
}

// True only if there is at least one entry and all of them are scenes. A single ordinary asset, or
// an empty table, makes it false.
bool AssetBundle::isStreamedSceneAssetBundle() const {
  const Impl& m = *impl_;
  bool any = false;
  for (uint32_t i = 0; i < m.contents->layout.entries.size(); ++i) {
    if (!m.isScene(i)) return false;
    any = true;
  }
  return any;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  for (const auto& e : impl_->contents->layout.entries)
    if (e.parent == bundle_file::kNoEntry && e.type != bundle_file::kSceneType) out.push_back(e.name);
  return out;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
  std::vector<std::string> out;
  for (const auto& e : impl_->contents->layout.entries)
    if (e.parent == bundle_file::kNoEntry && e.type == bundle_file::kSceneType) out.push_back(e.name);
  return out;
}

bool AssetBundle::Contains(std::string_view name) const {
  uint32_t i = impl_->Find(name);
  // Does not look at the type, so an entry of an unknown type counts as contained although
  // LoadAsset answers null for it.
  return i != bundle_file::kNoEntry && !impl_->isScene(i);
}

std::shared_ptr<Object> AssetBundle::mainAsset() {
  if (!loaded_) return nullptr;
  uint32_t i = impl_->contents->layout.mainEntry;
  return i == bundle_file::kNoEntry ? nullptr : LoadEntry(i);
}

std::shared_ptr<Object> AssetBundle::LoadAsset(std::string_view name, const TypeInfo& type) {
  if (!loaded_) return nullptr;
  Impl& m = *impl_;
  uint32_t i = m.Find(name);
  if (i == bundle_file::kNoEntry || !m.types[i]) return nullptr;
  // The entry itself comes first, then its first child of the wanted type: asking for a Sprite
  // under the name of a texture gives that texture's first sprite. If the chosen one fails to
  // load, no other is tried.
  if (m.types[i]->IsA(type)) return LoadEntry(i);
  for (uint32_t c : m.children[i])
    if (m.types[c] && m.types[c]->IsA(type)) return LoadEntry(c);
  return nullptr;
}

std::vector<std::shared_ptr<Object>> AssetBundle::LoadAssetWithSubAssets(std::string_view name, const TypeInfo& type) {
  std::vector<std::shared_ptr<Object>> out;
  if (!loaded_) return out;
  Impl& m = *impl_;
  uint32_t i = m.Find(name);
  if (i == bundle_file::kNoEntry || !m.types[i]) return out;
  if (m.types[i]->IsA(type))
    if (auto a = LoadEntry(i)) out.push_back(std::move(a));
  // Only direct children are visited, in table order after the entry itself. Those that fail to
  // load are skipped, so the result can be shorter than the number of matches.
  for (uint32_t c : m.children[i])
    if (m.types[c] && m.types[c]->IsA(type))
      if (auto a = LoadEntry(c)) out.push_back(std::move(a));
  return out;
}

std::vector<std::shared_ptr<Object>> AssetBundle::LoadAllAssets(const TypeInfo& type) {
  std::vector<std::shared_ptr<Object>> out;
  if (!loaded_) return out;
  Impl& m = *impl_;
  // Runs over the whole table, so sub-assets are included beside top-level entries.
  for (uint32_t i = 0; i < m.types.size(); ++i)
    if (m.types[i] && m.types[i]->IsA(type))
      if (auto a = LoadEntry(i)) out.push_back(std::move(a));
  return out;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string_view name, const TypeInfo& type) {
  return BundleRegistry::Of(Engine::Current()).LoadAsync(*this, BundleRegistry::LoadKind::One, name, type);
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetWithSubAssetsAsync(std::string_view name,
                                                                             const TypeInfo& type) {
  return BundleRegistry::Of(Engine::Current()).LoadAsync(*this, BundleRegistry::LoadKind::WithSubAssets, name, type);
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAllAssetsAsync(const TypeInfo& type) {
  return BundleRegistry::Of(Engine::Current()).LoadAsync(*this, BundleRegistry::LoadKind::All, {}, type);
}

void AssetBundle::DropUnused() {
  Impl& m = *impl_;
  bool dropped = true;
  // Dropping one object can free others that it held. A texture used by a cached sprite has a
  // count of 2 until the sprite goes, so passes repeat until one drops nothing.
  while (dropped) {
    dropped = false;
    for (auto& o : m.loaded) {
      // A count of 1 means that the cache is the only holder; anything still referenced elsewhere
      // stays.
      if (!o || o.use_count() != 1) continue;
      // The slot is emptied before the object is destroyed, so the cache does not point at it
      // during the teardown.
      auto last = std::move(o);
      if (Engine* e = Engine::CurrentOrNull()) e->DestroyImmediate(last.get());
      dropped = true;
    }
  }
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) { UnloadWith(BundleRegistry::Find(), unloadAllLoadedObjects); }

void AssetBundle::UnloadWith(BundleRegistry* r, bool unloadAllLoadedObjects) {
  if (!loaded_) return;
  // Cleared first, so that a nested Unload returns at once and the load calls answer nothing from
  // here on.
  loaded_ = false;
  // Forget drops the registry's reference, which may be the last one; this keeps the bundle alive
  // to the end of the method.
  auto keep = shared_from_this();
  Impl& m = *impl_;
  const bool closing = r && r->closing();
  if (r) {
    r->Forget(this);
    if (!r->closing())
      for (int token : m.sceneTokens) SceneManager::UnregisterSceneSource(token);
  }
  m.sceneTokens.clear();
  auto objects = std::move(m.loaded);
  // The fresh vector has the full size again, so entry indices stay valid for code that still
  // reaches the slots.
  m.loaded.assign(m.types.size(), nullptr);
  // Null while the registry is closing, so then no object is destroyed through the engine and the
  // references are merely released.
  Engine* e = closing ? nullptr : Engine::CurrentOrNull();
  if (unloadAllLoadedObjects && e)
    for (auto& o : objects)
      if (Object::IsAlive(o.get())) e->DestroyImmediate(o.get());
  // Lets go of the cache's references. After Unload(false), objects held elsewhere live on and the
  // others are freed here.
  objects.clear();
  if (e) e->DestroyImmediate(this);
}

}  // namespace host
