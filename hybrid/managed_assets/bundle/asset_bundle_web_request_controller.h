// AssetBundleWebRequestController: remote bundles, one download per address
// shared by every requester, retried up to MaxFailedCount times after the
// first attempt. The address is requested with every "+" escaped as "%2B".
// A bundle that still fails is logged and handed out empty. With a version
// hash the download goes through the host's bundle cache, so a bundle that
// was downloaded in that version reads no network. A request that receives
// nothing (no answer, no new byte) for s_fStallSeconds of engine real time
// is given up as failed, so a server that holds the connection without
// sending is retried like one that answers with an error. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/assets/hash128.h"
#include "hybrid/foundation/singletons/singleton.h"

namespace host {
class AssetBundle;
class AsyncOperation;
class WebRequest;
}  // namespace host

namespace hybrid::ManagedAssets {

class AssetBundleWebRequestController : public Singleton<AssetBundleWebRequestController> {
 public:
  using Downloaded = std::function<void(const std::shared_ptr<host::AssetBundle>&)>;

  struct AssetBundleDownloadTarget {
    std::string url;  // as requested ("+" escaped)
    std::optional<host::Hash128> hash;
    std::shared_ptr<host::AsyncOperation> request;
    std::shared_ptr<host::WebRequest> webRequest;
    int32_t maxFailedCount = 0;  // retries left
    int32_t attempts = 0;        // requests sent
    std::shared_ptr<host::AssetBundle> assetBundle;
    std::vector<Downloaded> _onloaded;
    int32_t _coroutineID = -1;
  };

  int32_t MaxFailedCount = 0;
  // Seconds of engine real time a request may go without a new byte.
  static inline double s_fStallSeconds = 30.0;

  // The download of `url` (started when new); `downloaded` runs with the
  // bundle when it is there (at once when it already is). Answers the
  // operation in flight (null once done).
  std::shared_ptr<host::AsyncOperation> DownloadAssetBundle(const std::string& url,
                                                            const std::optional<host::Hash128>& hash,
                                                            Downloaded downloaded);
  void Unload(const std::string& url, bool unloadAllLoadedObjects);
  // result(size) from a HEAD request's "Content-Length" (0 without one), or
  // result(-1) with the error logged.
  void GetAssetBundleFileSize(const std::string& url, std::function<void(int64_t)> result);

  const AssetBundleDownloadTarget* Find(const std::string& url) const;
  static bool RequestFailed(const host::WebRequest& request);

 protected:
  void UnInitialize() override;

 private:
  friend class Singleton<AssetBundleWebRequestController>;
  AssetBundleWebRequestController() = default;

  void Send(const std::string& key);
  void OnCompleted(const std::string& key);
  static void HandOut(AssetBundleDownloadTarget& target);

  std::map<std::string, std::shared_ptr<AssetBundleDownloadTarget>> ms_downloading;
};

}  // namespace hybrid::ManagedAssets
