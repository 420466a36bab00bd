#include "hybrid/update/download/file_download_handler.h"

#include <exception>

namespace hybrid {

FileDownloadHandler::FileDownloadHandler(std::int64_t startOffset, std::span<std::uint8_t> buffer)
    : DownloadHandlerScript(buffer), offset(startOffset) {}

void FileDownloadHandler::ReceiveContentLength(std::uint64_t contentLength) {
  if (dgReceiveLength && !dgReceiveLength(*this, contentLength)) return;
  length = static_cast<std::int64_t>(contentLength) + offset;
  m_bRecvLength = true;
}

bool FileDownloadHandler::ReceiveData(const std::uint8_t* data, std::size_t size) {
  if (!m_bRecvLength) return false;
  offset += static_cast<std::int64_t>(size);
  if (!dgReceiveData) return true;
  try {
    dgReceiveData(data, size, GetProgress());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void FileDownloadHandler::CompleteContent() {
  if (dgDone) dgDone();
}

float FileDownloadHandler::GetProgress() const {
  if (length <= 0) return 0.0f;
  return static_cast<float>(static_cast<double>(offset) / static_cast<double>(length));
}

}  // namespace hybrid
