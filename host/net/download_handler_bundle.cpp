/*
 * Downloads asset bundles, checks them as the bytes arrive and can keep a copy on disk for later
 * requests. GetAssetBundle chooses between the cached file and the address and attaches a handler.
 * ReceiveData gathers the body and checks it once the declared size is reached; CompleteContent
 * then opens the bundle and writes the cache file, and GetContent hands the bundle out. A
 * non-empty refusal_ stops further blocks, and checked_ must be set before a bundle is opened.
 */
#include "host/net/download_handler_bundle.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "host/assets/asset_bundle.h"
#include "host/assets/bundle_file.h"
#include "host/net/web_request.h"
#include "host/platform/application.h"
#include "host/platform/log.h"

namespace host {

namespace fs = std::filesystem;

namespace {

fs::path CacheRoot() { return fs::path(Application::temporaryCachePath()) / "BundleCache"; }

// The bundle's name from its address: the last path segment, query and
// fragment cut off, reduced to characters that cannot leave the folder.
std::string CacheName(std::string_view url) {
  // The query goes first, so a slash inside it is not taken for the last separator: "dir/my
  // pack.bin?v=a/b" gives "my_pack.bin".
  auto cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  auto slash = url.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? url : url.substr(slash + 1));
  for (char& c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) c = '_';
  }
  // "." and ".." would name the cache folder itself or its parent; an address ending in a slash
  // leaves an empty name.
  if (name.empty() || name.find_first_not_of('.') == std::string::npos) name = "bundle";
  return name;
}

bool WriteCacheFile(const std::string& file, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(fs::path(file).parent_path(), ec);
  if (ec) return false;
  // Written under a temporary name and renamed when complete, so a half-written file never stands
  // under the name IsCached looks for.
  const std::string temp = file + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Pushes buffered bytes out now, so that a full disk shows in the stream state before the
    // rename.
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, file, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

}  // namespace

DownloadHandlerAssetBundle::DownloadHandlerAssetBundle(std::string what, uint32_t crc, std::string cacheFile,
                                                       std::string cachedSource)
    : what_(std::move(what)),
      crc_(crc),
      cacheFile_(std::move(cacheFile)),
      cachedSource_(std::move(cachedSource)),
      limit_(DownloadHandlerBuffer::defaultBodyLimit()) {}

// Null when the request has another kind of handler or none, and until CompleteContent has opened
// the bundle.
std::shared_ptr<AssetBundle> DownloadHandlerAssetBundle::GetContent(const WebRequest& request) {
  auto* handler = dynamic_cast<DownloadHandlerAssetBundle*>(request.downloadHandler().get());
  return handler ? handler->bundle_ : nullptr;
}

// Answers false so that ReceiveData can return it directly. A refused cached file is deleted, so
// that the next request goes to the network.
bool DownloadHandlerAssetBundle::Refuse(std::string why) {
  refusal_ = "Bundle download of " + what_ + " refused: " + why;
  body_.clear();
  body_.shrink_to_fit();
  if (!cachedSource_.empty()) {
    std::error_code ec;
    fs::remove(cachedSource_, ec);
  }
  return false;
}

void DownloadHandlerAssetBundle::ReceiveContentLength(uint64_t contentLength) {
  // The announced length is the server's claim: memory follows the bytes
  // that actually arrive (and the size the bundle's header declares).
}

bool DownloadHandlerAssetBundle::ReceiveData(const uint8_t* data, size_t length) {
  if (!refusal_.empty()) return false;
  if (body_.size() + length > limit_)
    return Refuse("body exceeds the limit of " + std::to_string(limit_) + " bytes");
  body_.insert(body_.end(), data, data + length);
  // The header may be split over blocks: no size and no error means trying again with the next
  // block.
  if (!declared_) {
    std::string error;
    declared_ = bundle_file::ReadDeclaredSize(body_, &error);
    if (!error.empty()) return Refuse(error);
    if (declared_ && *declared_ > limit_)
      return Refuse("the bundle declares " + std::to_string(*declared_) + " bytes, above the limit of " +
                    std::to_string(limit_));
  }
  if (declared_) {
    if (body_.size() > *declared_) return Refuse("more bytes than the bundle's declared " + std::to_string(*declared_));
    // Layout and CRC need the whole body, so they run once, at exactly the declared size; a crc_
    // of 0 skips the comparison.
    if (body_.size() == *declared_ && !checked_) {
      std::string error;
      if (!bundle_file::ReadLayout(body_, &error)) return Refuse(error);
      if (crc_ != 0 && bundle_file::Crc32(body_) != crc_) return Refuse("CRC mismatch");
      checked_ = true;
    }
  }
  return true;
}

void DownloadHandlerAssetBundle::CompleteContent() {
  if (!checked_) {
    // The message is built before Refuse clears body_, so it still reports the bytes received,
    // such as 400 of 1000.
    Refuse(declared_ ? "body ended after " + std::to_string(body_.size()) + " of " + std::to_string(*declared_) +
                           " bytes"
                     : std::string("body ended inside the bundle header"));
    throw std::runtime_error(refusal_);
  }
  const bool cache = !cacheFile_.empty();
  std::vector<uint8_t> copy;
  // Copied first because the load below takes the body; caching therefore holds the bytes twice
  // for a while.
  if (cache) copy = body_;
  bundle_ = AssetBundle::LoadFromMemory(std::move(body_), 0, what_);
  body_ = {};
  if (!bundle_) {
    refusal_ = "Bundle download of " + what_ + " could not be opened";
    throw std::runtime_error(refusal_);
  }
  // Reached only after the bundle has opened; a failed write costs just the cached copy, not the
  // request.
  if (cache && !WriteCacheFile(cacheFile_, copy))
    Debug::LogWarning("Bundle cache: cannot write " + cacheFile_ + "; the next request downloads again");
}

float DownloadHandlerAssetBundle::GetProgress() const {
  if (bundle_) return 1.0f;
  // Negative leaves progress to the request until the size is known; then 250 of 1000 bytes gives
  // 0.25.
  if (!declared_ || *declared_ == 0) return -1.0f;
  return static_cast<float>(static_cast<double>(body_.size()) / static_cast<double>(*declared_));
}

std::string WebRequestAssetBundle::CachePath(std::string_view url, const Hash128& hash) {
  return (CacheRoot() / CacheName(url) / hash.ToString()).generic_string();
}

bool WebRequestAssetBundle::IsCached(std::string_view url, const Hash128& hash) {
  std::error_code ec;
  return hash.isValid() && fs::is_regular_file(CachePath(url, hash), ec);
}

// A cache folder that does not exist counts as cleared.
bool WebRequestAssetBundle::ClearCache() {
  std::error_code ec;
  fs::remove_all(CacheRoot(), ec);
  return !ec;
}

std::shared_ptr<WebRequest> WebRequestAssetBundle::GetAssetBundle(const std::string& url, std::optional<Hash128> hash,
                                                                 uint32_t crc) {
  // With an empty cache path, CacheRoot would be relative to the working directory, so caching is
  // skipped.
  if (hash && hash->isValid() && !Application::temporaryCachePath().empty()) {
    const std::string file = CachePath(url, *hash);
    if (IsCached(url, *hash)) {
      auto request = WebRequest::Create(file, "GET");
      // The file is passed as the source to delete on refusal, with no cache target, so it is not
      // rewritten; messages still name the address.
      request->SetDownloadHandler(std::make_shared<DownloadHandlerAssetBundle>(url, crc, std::string(), file));
      return request;
    }
    auto request = WebRequest::Create(url, "GET");
    request->SetDownloadHandler(std::make_shared<DownloadHandlerAssetBundle>(url, crc, file));
    return request;
  }
  auto request = WebRequest::Create(url, "GET");
  request->SetDownloadHandler(std::make_shared<DownloadHandlerAssetBundle>(url, crc));
  return request;
}

}  // namespace host
