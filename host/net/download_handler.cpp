#include "host/net/download_handler.h"

#include <algorithm>
#include <atomic>

namespace host {

namespace {
// An announced length is only a hint: a hostile or wrong header must not make
// the buffer reserve gigabytes up front.
constexpr uint64_t kMaxReserve = 64ull << 20;
std::atomic<uint64_t> g_defaultBodyLimit{DownloadHandlerBuffer::kDefaultBodyLimit};
}  // namespace

const std::vector<uint8_t>& DownloadHandler::data() const {
  static const std::vector<uint8_t> kEmpty;
  return kEmpty;
}

std::string DownloadHandler::text() const {
  const auto& bytes = data();
  return std::string(bytes.begin(), bytes.end());
}

uint64_t DownloadHandlerBuffer::defaultBodyLimit() { return g_defaultBodyLimit.load(std::memory_order_relaxed); }

void DownloadHandlerBuffer::SetDefaultBodyLimit(uint64_t bytes) {
  g_defaultBodyLimit.store(bytes == 0 ? kDefaultBodyLimit : bytes, std::memory_order_relaxed);
}

void DownloadHandlerBuffer::ReceiveContentLength(uint64_t contentLength) {
  // A body announced above the limit is refused with its first block.
  if (contentLength > limit_) {
    overLimit_ = true;
    return;
  }
  data_.reserve(static_cast<size_t>(std::min(contentLength, kMaxReserve)));
}

bool DownloadHandlerBuffer::ReceiveData(const uint8_t* data, size_t length) {
  if (overLimit_ || length > limit_ - std::min<uint64_t>(limit_, data_.size())) {
    overLimit_ = true;
    return false;
  }
  data_.insert(data_.end(), data, data + length);
  return true;
}

std::string DownloadHandlerBuffer::refusal() const {
  return overLimit_ ? "Download body exceeds the limit of " + std::to_string(limit_) + " bytes" : std::string();
}

}  // namespace host
