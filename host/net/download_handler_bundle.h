// Bundle downloads: a download handler that delivers an opened bundle, and
// requests for bundles with a version-hash cache.
//
// DownloadHandlerAssetBundle keeps the body (up to the buffered-download
// limit of DownloadHandlerBuffer) and checks it as it comes: a body that
// does not start with the bundle header, is of an unknown format version, or
// runs on past the size its header declares is refused at once (the request
// ends as a data-processing error naming the reason); once the declared
// size has arrived, the whole table is checked. Only a complete, checked
// body is opened (CompleteContent), so a damaged download is an error of
// the request and never a half bundle: a body that ends early, or a bundle
// that cannot be opened (one of its name is already loaded), ends the
// request with a data-processing error too. Bodies of HTTP error responses
// are not delivered. Downloaded bundles carry no filler block.
//
// WebRequestAssetBundle::GetAssetBundle(url, hash) makes the GET request.
// With a valid hash the bundle is cached below the temporary cache folder,
// keyed by the bundle's name (the last segment of the address's path, with
// every character outside [A-Za-z0-9._-] replaced by "_") and the hash:
//   <temporaryCachePath>/BundleCache/<name>/<32 hex digits>
// When that file exists the request reads it instead of the network (its
// url() is then the cached file); a cached file that no longer checks out
// is deleted and the request fails, so the next one downloads again. A
// successful download is written there through a temporary file renamed
// into place. Without a hash nothing is cached. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/hash128.h"
#include "host/net/download_handler.h"

namespace host {

class AssetBundle;
class WebRequest;

class DownloadHandlerAssetBundle final : public DownloadHandler {
 public:
  // `what` names the download in log lines and errors. `cacheFile`, when
  // not empty, receives the body after success; `cachedSource`, when not
  // empty, is the cache file being read (deleted when it does not check out).
  explicit DownloadHandlerAssetBundle(std::string what, uint32_t crc = 0, std::string cacheFile = {},
                                      std::string cachedSource = {});

  // The opened bundle after success; null before and after failure.
  const std::shared_ptr<AssetBundle>& assetBundle() const { return bundle_; }
  // The bundle of a request made by GetAssetBundle (null for other handlers).
  static std::shared_ptr<AssetBundle> GetContent(const WebRequest& request);

  void ReceiveContentLength(uint64_t contentLength) override;
  bool ReceiveData(const uint8_t* data, size_t length) override;
  void CompleteContent() override;
  std::string refusal() const override { return refusal_; }
  bool ReceivesErrorBodies() const override { return false; }
  float GetProgress() const override;

 private:
  bool Refuse(std::string why);

  std::string what_;
  uint32_t crc_;
  std::string cacheFile_;
  std::string cachedSource_;
  uint64_t limit_;
  std::vector<uint8_t> body_;
  std::optional<uint64_t> declared_;
  bool checked_ = false;
  std::string refusal_;
  std::shared_ptr<AssetBundle> bundle_;
};

class WebRequestAssetBundle {
 public:
  WebRequestAssetBundle() = delete;

  // A GET of the bundle at `url` with a DownloadHandlerAssetBundle; with a
  // valid `hash`, through the cache described above.
  static std::shared_ptr<WebRequest> GetAssetBundle(const std::string& url, std::optional<Hash128> hash = {},
                                                    uint32_t crc = 0);

  // The cache file of (url, hash): where it is or would be.
  static std::string CachePath(std::string_view url, const Hash128& hash);
  static bool IsCached(std::string_view url, const Hash128& hash);
  // Deletes every cached bundle; false when something could not be deleted.
  static bool ClearCache();
};

}  // namespace host
