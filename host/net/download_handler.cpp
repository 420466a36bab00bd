#include "host/net/download_handler.h"

#include <algorithm>

namespace host {

namespace {
// An announced length is only a hint: a hostile or wrong header must not make
// the buffer reserve gigabytes up front.
constexpr uint64_t kMaxReserve = 64ull << 20;
}  // namespace

const std::vector<uint8_t>& DownloadHandler::data() const {
  static const std::vector<uint8_t> kEmpty;
  return kEmpty;
}

std::string DownloadHandler::text() const {
  const auto& bytes = data();
  return std::string(bytes.begin(), bytes.end());
}

void DownloadHandlerBuffer::ReceiveContentLength(uint64_t contentLength) {
  data_.reserve(static_cast<size_t>(std::min(contentLength, kMaxReserve)));
}

bool DownloadHandlerBuffer::ReceiveData(const uint8_t* data, size_t length) {
  data_.insert(data_.end(), data, data + length);
  return true;
}

}  // namespace host
