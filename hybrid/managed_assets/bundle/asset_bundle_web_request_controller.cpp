/*
 * Downloads remote bundles, with one entry per address in ms_downloading that collects the
 * callbacks of its requesters. DownloadAssetBundle creates the entry and Send starts the request.
 * OnCompleted then either sends again while retries are left or passes the result, possibly null,
 * to HandOut. A watch routine aborts a silent request, which brings it to OnCompleted as a
 * failure. Entries are keyed by the address as the caller gave it, not by the escaped form, and
 * stay until Unload removes them.
 */
#include "hybrid/managed_assets/bundle/asset_bundle_web_request_controller.h"

#include <charconv>
#include <utility>

#include "host/assets/asset_bundle.h"
#include "host/net/download_handler.h"
#include "host/net/download_handler_bundle.h"
#include "host/net/transfer_stall.h"
#include "host/net/web_request.h"
#include "host/platform/log.h"
#include "host/routine/routine.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"

namespace hybrid::ManagedAssets {

namespace {

// Only "+" is replaced, so "a+b" becomes "a%2Bb" and an address that is already escaped passes
// unchanged.
std::string EscapePlus(const std::string& url) {
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    if (c == '+')
      out += "%2B";
    else
      out += c;
  }
  return out;
}

// The parameters are taken by value because the routine outlives the call that made it; references
// would dangle after the first yield.
host::Routine HeadRoutine(std::string url, std::function<void(int64_t)> result) {
  auto request = host::WebRequest::Head(url);
  co_yield host::Yield(request->SendWebRequest());
  if (AssetBundleWebRequestController::RequestFailed(*request)) {
    host::Debug::LogError("Error While Getting Length [" + url + "] : " + request->error());
    if (result) result(-1);
    co_return;
  }
  int64_t size = 0;
  if (auto length = request->GetResponseHeader("Content-Length")) {
    const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), size);
    // A header that does not start with a number, or whose number overflows, reports 0 like a
    // missing one; -1 is kept for a failed request.
    if (ec != std::errc()) size = 0;
  }
  if (result) result(size);
}

// Watches one request every frame until it ends; one that has received
// nothing for the stall limit is aborted, which completes it as failed.
host::Routine StallWatch(std::weak_ptr<host::WebRequest> weak, std::string url) {
  host::TransferStall stall;
  stall.Start();
  for (;;) {
    co_yield nullptr;
    // The weak handle lets the request go away while it is watched. Once locked, it stays alive
    // through Abort, even if the completion drops the controller's own handle.
    const std::shared_ptr<host::WebRequest> request = weak.lock();
    if (!request || request->isDone()) co_return;
    // Read again each frame, so a changed limit also applies to requests already running.
    const double limit = AssetBundleWebRequestController::s_fStallSeconds;
    if (stall.Stalled(request->downloadedBytes(), limit)) {
      host::Debug::LogWarning("AssetBundle download stalled [" + url + "] : nothing arrived for " +
                              std::to_string(static_cast<int>(limit)) + " seconds");
      request->Abort();
      co_return;
    }
  }
}

}  // namespace

bool AssetBundleWebRequestController::RequestFailed(const host::WebRequest& request) {
  return request.isNetworkError() || request.isHttpError();
}

const AssetBundleWebRequestController::AssetBundleDownloadTarget* AssetBundleWebRequestController::Find(
    const std::string& url) const {
  auto it = ms_downloading.find(url);
  return it == ms_downloading.end() ? nullptr : it->second.get();
}

std::shared_ptr<host::AsyncOperation> AssetBundleWebRequestController::DownloadAssetBundle(
    const std::string& url, const std::optional<host::Hash128>& hash, Downloaded downloaded) {
  auto it = ms_downloading.find(url);
  if (it == ms_downloading.end()) {
    auto target = std::make_shared<AssetBundleDownloadTarget>();
    target->url = url;
    // An invalid hash is dropped, which leaves the request without one. The first requester
    // decides the hash; later calls for the same address do not change it.
    if (hash && hash->isValid()) target->hash = hash;
    target->maxFailedCount = MaxFailedCount;
    // The entry must be in the map before Send, which looks it up by key.
    it = ms_downloading.emplace(url, std::move(target)).first;
    Send(url);
  }
  // This handle keeps the entry alive if a callback run by HandOut unloads the same address.
  auto target = it->second;
  if (downloaded) target->_onloaded.push_back(std::move(downloaded));
  if (target->assetBundle) HandOut(*target);
  return target->request;
}

void AssetBundleWebRequestController::Send(const std::string& key) {
  auto it = ms_downloading.find(key);
  if (it == ms_downloading.end()) return;
  AssetBundleDownloadTarget& t = *it->second;
  // One request at a time per entry; OnCompleted clears this field before it sends a retry.
  if (t.request) return;
  t.url = EscapePlus(key);
  // With the manifest's hash the host's bundle cache keys on it, so a bundle
  // already downloaded in that version reads no network.
  t.webRequest = host::WebRequestAssetBundle::GetAssetBundle(t.url, t.hash, 0);
  ++t.attempts;
  t.request = t.webRequest->SendWebRequest();
  // The callback carries the key instead of the entry, so a completion that arrives after Unload
  // finds nothing and is ignored.
  t.request->AddCompleted([this, key](host::AsyncOperation&) { OnCompleted(key); });
  if (!t.request->isDone())
    CoroutineRoot::Instance()->StartCoroutineEx(std::make_shared<host::Routine>(StallWatch(t.webRequest, t.url)),
                                                nullptr, false);
}

void AssetBundleWebRequestController::OnCompleted(const std::string& key) {
  auto it = ms_downloading.find(key);
  if (it == ms_downloading.end()) return;
  // Keeps the entry valid to the end of the method, since a callback run by HandOut may call
  // Unload and erase it from the map.
  std::shared_ptr<AssetBundleDownloadTarget> keep = it->second;
  AssetBundleDownloadTarget& t = *keep;
  // Filters out a late completion of an earlier request when the address was unloaded and
  // requested again: the new request is not done yet.
  if (!t.request || !t.request->isDone()) return;
  std::shared_ptr<host::WebRequest> request = t.webRequest;
  std::string error;
  std::shared_ptr<host::AssetBundle> bundle;
  if (!request || RequestFailed(*request)) {
    error = request ? request->error() : "no request";
  } else {
    bundle = host::DownloadHandlerAssetBundle::GetContent(*request);
    // An answer that arrived but holds no bundle is treated as a failure and uses up a retry like
    // a network error.
    if (!bundle) error = "the answer is not a readable bundle";
  }
  if (!bundle) {
    t.request = nullptr;
    t.webRequest = nullptr;
    // With MaxFailedCount 2, the first failure leaves 1 and sends again, the second leaves 0 and
    // sends again, and the third is logged and handed out as null.
    if (t.maxFailedCount > 0) {
      --t.maxFailedCount;
      Send(key);
      return;
    }
    host::Debug::LogError("AssetBundle download failed [" + t.url + "] : " + error);
    HandOut(t);
    return;
  }
  // Stored before HandOut, which reads it from the entry, and kept so that later requesters get it
  // without a download.
  t.assetBundle = bundle;
  t.request = nullptr;
  t.webRequest = nullptr;
  HandOut(t);
}

void AssetBundleWebRequestController::HandOut(AssetBundleDownloadTarget& target) {
  // The list is moved out first, so a callback runs once, and one that requests the same address
  // again does not change the list being walked.
  std::vector<Downloaded> calls = std::move(target._onloaded);
  target._onloaded.clear();
  const std::shared_ptr<host::AssetBundle> bundle = target.assetBundle;
  for (auto& c : calls) c(bundle);
}

void AssetBundleWebRequestController::Unload(const std::string& url, bool unloadAllLoadedObjects) {
  auto it = ms_downloading.find(url);
  if (it == ms_downloading.end()) return;
  std::shared_ptr<AssetBundleDownloadTarget> t = it->second;
  // The entry is erased before Abort, so the completion this causes finds no entry and starts no
  // retry. Requesters still waiting are dropped without being called.
  ms_downloading.erase(it);
  t->_onloaded.clear();
  t->request = nullptr;
  if (t->webRequest) {
    t->webRequest->Abort();
    t->webRequest->Dispose();
    t->webRequest = nullptr;
  }
  if (t->assetBundle) t->assetBundle->Unload(unloadAllLoadedObjects);
  t->assetBundle = nullptr;
}

void AssetBundleWebRequestController::GetAssetBundleFileSize(const std::string& url,
                                                             std::function<void(int64_t)> result) {
  // The size query has no entry in ms_downloading, so it is neither shared nor retried.
  CoroutineRoot::Instance()->StartCoroutineEx(
      std::make_shared<host::Routine>(HeadRoutine(EscapePlus(url), std::move(result))), nullptr, false);
}

void AssetBundleWebRequestController::UnInitialize() {
  // The addresses are copied first because Unload erases from the map, which would invalidate the
  // iterator of a loop over it.
  std::vector<std::string> urls;
  for (const auto& [url, t] : ms_downloading) urls.push_back(url);
  for (const auto& url : urls) Unload(url, false);
}

}  // namespace hybrid::ManagedAssets
