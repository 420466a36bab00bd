/*
 * Turns extensionless resource paths into loaded assets and keeps them in a cache keyed by
 * relative path plus extension. Load and LoadAll normalise the path, try the cache for each
 * candidate key, and otherwise read the file and hand its bytes to the matching AssetFactory kind.
 * Asynchronous loads and sweeps are queued with a frame number and served later by two engine
 * hooks, one at the end of the frame and one in the Network phase. The static facade reaches this
 * state through the current engine, and document references come back in through the resolver
 * installed at the end.
 */
#include "host/assets/resources.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include "host/assets/asset_factory.h"
#include "host/core/engine.h"
#include "host/core/event.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/scene/document.h"

namespace host {

namespace fs = std::filesystem;

namespace {

using Kind = AssetFactory::Kind;

// "a\b//./c" -> "a/b/c"; nullopt (logged) for paths that would leave the
// folder. `allowEmpty` is for folder paths, where "" is the folder itself.
std::optional<std::string> NormalizePath(std::string_view path, bool allowEmpty) {
  auto refuse = [&](const char* why) -> std::optional<std::string> {
    Debug::LogError("Resources: refused path \"" + std::string(path) + "\": " + why);
    return std::nullopt;
  };
  if (path.find('\0') != std::string_view::npos) return refuse("contains a NUL character");
  std::string p(path);
  // Backslashes are converted before the checks below, so "\x" counts as absolute and "a\..\b" is
  // split into segments where ".." is found.
  std::replace(p.begin(), p.end(), '\\', '/');
  if (!p.empty() && p.front() == '/') return refuse("absolute paths leave the Resources folder");
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])))
    return refuse("drive letters leave the Resources folder");
  std::string out;
  size_t start = 0;
  // With "a//./c" the segments are "a", "", "." and "c"; the empty one and "." are dropped, which
  // leaves "a/c". The <= lets a path ending in "/" yield one last empty segment, which is dropped
  // too.
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    if (slash == std::string::npos) slash = p.size();
    std::string_view seg(p.data() + start, slash - start);
    if (seg == "..") return refuse("\"..\" leaves the Resources folder");
    if (!seg.empty() && seg != ".") {
      if (!out.empty()) out.push_back('/');
      out.append(seg);
    }
    start = slash + 1;
  }
  // An empty result, as from "" or "./", is turned down without a log line, unlike the refusals
  // above.
  if (out.empty() && !allowEmpty) return std::nullopt;
  return out;
}

// Reads the whole file, sized by seeking to its end; nullopt when opening, sizing or reading
// fails. An empty file is a success and gives an empty vector.
std::optional<std::vector<uint8_t>> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  auto size = in.tellg();
  if (size < 0) return std::nullopt;
  in.seekg(0, std::ios::beg);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}

// The error_code overload keeps file system errors from throwing; a path whose status cannot be
// read counts as no file.
bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The engine-owned state behind the facade.
class ResourceCache {
 public:
  explicit ResourceCache(Engine& engine) : engine_(engine), endOfFrameSeen_(engine.time().frameCount) {
    Resources::InstallDocumentResolver();
    endOfFrameHook_ = engine_.AddHook(FramePhase::EndOfFrame, [this] {
      // Noted before the requests complete, so a sweep asked for by a completion callback already
      // belongs to the next frame. A callback at the end of frame 10 gets stamp 11 and its sweep
      // runs in frame 12.
      endOfFrameSeen_ = engine_.time().frameCount;
      CompleteRequests();
    });
    sweepHook_ = engine_.AddHook(FramePhase::Network, [this] { RunSweeps(); });
  }
  // Both hooks capture `this`, so they must be gone before the cache is.
  ~ResourceCache() {
    engine_.RemoveHook(endOfFrameHook_);
    engine_.RemoveHook(sweepHook_);
  }
  ResourceCache(const ResourceCache&) = delete;
  ResourceCache& operator=(const ResourceCache&) = delete;

  std::string root;  // empty: below the data directory
  Event<> sweepHandlers;

  fs::path Root() const {
    if (!root.empty()) return fs::path(root);
    std::string data = Application::dataPath();
    // Without this test an empty data path would give the relative path "Resources", which is
    // looked up in the working directory. Callers take an empty result as having nowhere to load
    // from.
    if (data.empty()) return {};
    return fs::path(data) / "Resources";
  }

  // Tries the kinds in factory order and answers the first that is cached or loads from disk. A
  // file that exists but fails to load is logged by LoadFile, and the search goes on with the next
  // extension.
  std::shared_ptr<Object> Load(std::string_view path, const TypeInfo& type) {
    auto rel = NormalizePath(path, false);
    if (!rel) return nullptr;
    fs::path base = Root();
    if (base.empty()) return nullptr;
    for (const Kind& k : AssetFactory::Kinds()) {
      if (!k.type->IsA(type)) continue;
      // The same form of key as LoadAll builds from the file's relative path, so both share one
      // cache entry per file.
      std::string key = *rel + k.extension;
      if (auto cached = Cached(key)) return cached;
      fs::path file = base / key;
      if (!IsFile(file)) continue;
      if (auto asset = LoadFile(file, k, Stem(*rel))) {
        cache_[key] = asset;
        return asset;
      }
    }
    return nullptr;
  }

  std::vector<std::shared_ptr<Object>> LoadAll(std::string_view path, const TypeInfo& type) {
    std::vector<std::shared_ptr<Object>> out;
    auto rel = NormalizePath(path, true);
    if (!rel) return out;
    fs::path base = Root();
    if (base.empty()) return out;
    if (!rel->empty())
      if (auto single = Load(*rel, type)) out.push_back(std::move(single));
    fs::path folder = rel->empty() ? base : base / *rel;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return out;
    std::vector<std::string> keys;
    // An error while walking ends the loop; the files found up to then are still loaded.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      std::string key = it->path().lexically_relative(base).generic_string();
      if (ec || key.empty()) continue;
      keys.push_back(std::move(key));
    }
    // Directory iteration has no specified order, so sorting is what makes the result order
    // stable.
    std::sort(keys.begin(), keys.end());
    for (const auto& key : keys) {
      size_t stemLength = 0;
      auto k = AssetFactory::KindOfFile(key, &stemLength);
      if (!k || !k->type->IsA(type)) continue;
      std::shared_ptr<Asset> asset = Cached(key);
      if (!asset) {
        // The kind's extension may contain several dots, so the stem length comes from the
        // factory. For "ui/hud.prefab.json" with a stem length of 6, the key is cut to "ui/hud"
        // and the asset is named "hud".
        asset = LoadFile(base / key, *k, Stem(key.substr(0, stemLength)));
        if (!asset) continue;
        cache_[key] = asset;
      }
      if (std::find(out.begin(), out.end(), asset) == out.end()) out.push_back(std::static_pointer_cast<Object>(asset));
    }
    return out;
  }

  std::shared_ptr<ResourceRequest> LoadAsync(std::string_view path, const TypeInfo& type) {
    auto request = std::make_shared<ResourceRequest>();
    // The path is copied because the caller's view may not last until the request runs, while the
    // type is kept by address and must outlive the request, as the static descriptors do. The path
    // is checked only in Load, so a refusal is logged then and not here.
    requests_.push_back({request, std::string(path), &type, engine_.time().frameCount});
    return request;
  }

  void Unload(Object* asset) {
    if (!asset) return;
    if (!asset->Is<Asset>()) {
      Debug::LogError("Resources.UnloadAsset may only be used on assets, not on \"" + asset->Name() + "\" (" +
                      asset->GetType().name + ")");
      return;
    }
    auto keep = asset->weak_from_this().lock();  // the cache may hold the last reference
    // The entries go first, so a load made while the asset is being destroyed cannot find it in
    // the cache.
    std::erase_if(cache_, [asset](const auto& entry) { return entry.second.get() == asset; });
    engine_.DestroyImmediate(asset);
  }

  std::shared_ptr<AsyncOperation> RequestSweep() {
    auto op = std::make_shared<AsyncOperation>();
    // The frame the request belongs to: the current one until its end-of-frame
    // phase has run, else the next one.
    const int now = engine_.time().frameCount;
    // Asked for in frame 10 before its end-of-frame hook, the stamp is 10 and the sweep runs in
    // frame 11; asked for after that hook, the stamp is 11 and it runs in frame 12.
    sweeps_.push_back({op, endOfFrameSeen_ == now ? now + 1 : now});
    return op;
  }

  size_t CachedCount() const { return cache_.size(); }

 private:
  struct PendingRequest {
    std::shared_ptr<ResourceRequest> request;
    std::string path;
    const TypeInfo* type;
    int frame;
  };
  struct PendingSweep {
    std::shared_ptr<AsyncOperation> op;
    int frame;
  };

  static std::string Stem(const std::string& rel) {
    auto slash = rel.rfind('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
  }

  // Answers live assets only. A destroyed one is removed from the map here, so the caller's miss
  // leads to a fresh read.
  std::shared_ptr<Asset> Cached(const std::string& key) {
    auto it = cache_.find(key);
    if (it == cache_.end()) return nullptr;
    if (Object::IsAlive(it->second.get())) return it->second;
    cache_.erase(it);  // destroyed elsewhere: read the file again
    return nullptr;
  }

  std::shared_ptr<Asset> LoadFile(const fs::path& file, const Kind& kind, std::string name) {
    auto bytes = ReadBytes(file);
    if (!bytes) {
      Debug::LogError("Resources: cannot read " + file.generic_string());
      return nullptr;
    }
    std::string error;
    auto asset = kind.make(std::move(name), std::move(*bytes), &error);
    if (!asset) Debug::LogError("Resources: cannot load " + file.generic_string() + ": " + error);
    return asset;
  }

  void CompleteRequests() {
    if (requests_.empty()) return;
    const int frame = engine_.time().frameCount;
    // Requests made by completion callbacks wait for a later frame.
    std::vector<PendingRequest> due;
    // Due requests are moved out before any of them runs, because callbacks may call LoadAsync and
    // grow requests_ during the loop below. A request stamped 10 stays at the end of frame 10 and
    // is taken at the end of frame 11.
    std::erase_if(requests_, [&](PendingRequest& r) {
      if (r.frame >= frame) return false;
      due.push_back(std::move(r));
      return true;
    });
    for (auto& r : due) {
      try {
        // A failed load sets a null asset and the request still completes, so waiting code goes
        // on.
        r.request->SetAsset(Load(r.path, *r.type));
        r.request->Complete();
      } catch (...) {
        Debug::LogException(std::current_exception());
      }
    }
  }

  void RunSweeps() {
    if (sweeps_.empty()) return;
    const int frame = engine_.time().frameCount;
    std::vector<PendingSweep> due;
    std::erase_if(sweeps_, [&](PendingSweep& s) {
      if (s.frame >= frame) return false;
      due.push_back(std::move(s));
      return true;
    });
    if (due.empty()) return;
    // Handlers run before the sweep, so references they let go of no longer count as uses. One
    // sweep serves all due requests.
    sweepHandlers.Invoke();
    Sweep();
    for (auto& s : due) {
      try {
        s.op->Complete();
      } catch (...) {
        Debug::LogException(std::current_exception());
      }
    }
  }

  // Repeats until a pass drops nothing. Say "b.prefab" holds "a.png": the first pass keeps "a.png"
  // with a use count of 2 and drops "b.prefab", the second finds the count at 1 and drops "a.png",
  // and the third ends the loop.
  void Sweep() {
    bool dropped = true;
    while (dropped) {
      dropped = false;
      for (auto it = cache_.begin(); it != cache_.end();) {
        if (!Object::IsAlive(it->second.get())) {
          it = cache_.erase(it);
        } else if (it->second.use_count() == 1) {
          // The local reference keeps the asset alive after its entry is erased, until
          // DestroyImmediate has run.
          auto asset = std::move(it->second);
          it = cache_.erase(it);
          engine_.DestroyImmediate(asset.get());
          dropped = true;  // its release may leave others unused
        } else {
          ++it;
        }
      }
    }
  }

  Engine& engine_;
  int endOfFrameHook_ = 0;
  int sweepHook_ = 0;
  int endOfFrameSeen_;
  std::map<std::string, std::shared_ptr<Asset>> cache_;
  std::vector<PendingRequest> requests_;
  std::vector<PendingSweep> sweeps_;
};

ResourceCache& Cache() { return Engine::Current().Service<ResourceCache>(); }

}  // namespace

void Resources::SetRoot(std::string folder) { Cache().root = std::move(folder); }

std::string Resources::root() { return Cache().Root().generic_string(); }

std::shared_ptr<Object> Resources::Load(std::string_view path, const TypeInfo& type) { return Cache().Load(path, type); }

std::vector<std::shared_ptr<Object>> Resources::LoadAll(std::string_view path, const TypeInfo& type) {
  return Cache().LoadAll(path, type);
}

std::shared_ptr<ResourceRequest> Resources::LoadAsync(std::string_view path, const TypeInfo& type) {
  return Cache().LoadAsync(path, type);
}

void Resources::UnloadAsset(Object* asset) { Cache().Unload(asset); }

std::shared_ptr<AsyncOperation> Resources::UnloadUnusedAssets() { return Cache().RequestSweep(); }

int Resources::AddSweepHandler(std::function<void()> handler) { return Cache().sweepHandlers.Add(std::move(handler)); }

void Resources::RemoveSweepHandler(int token) { Cache().sweepHandlers.Remove(token); }

size_t Resources::CachedCount() { return Cache().CachedCount(); }

void Resources::InstallDocumentResolver() {
  static std::once_flag once;
  // Installed once per process, not per engine: the resolver looks up the current engine on each
  // call, so it also serves engines created later. With no engine it answers null before Load
  // would need one.
  std::call_once(once, [] {
    AddDocumentAssetResolver([](const std::string& path) -> std::shared_ptr<Object> {
      if (!Engine::CurrentOrNull()) return nullptr;
      return Resources::Load(path);
    });
  });
}

}  // namespace host
