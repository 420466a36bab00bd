// FileDownloadHandler: the receiving end of one resumable (range) request.
//
// Built with the file offset the request starts at and the unit's reused
// receive buffer. When the response announces its length, `length` becomes
// offset + content length (dgReceiveLength is asked first and may move
// `offset`, for a server that sent the whole file instead of the range). A
// block that arrives before the length is known is refused, which stops the
// request with an error; each accepted block moves `offset` on and goes to
// dgReceiveData with the progress offset / length (0 while the length is 0).
// The end of the body calls dgDone. A callback that raises refuses the
// block. Offsets and lengths are 64-bit. Main thread (network phase).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "host/net/download_handler.h"
#include "hybrid/update/download/download_callbacks.h"

namespace hybrid {

class FileDownloadHandler final : public host::DownloadHandlerScript {
 public:
  FileDownloadHandler(std::int64_t startOffset, std::span<std::uint8_t> buffer);

  void ReceiveContentLength(std::uint64_t contentLength) override;
  bool ReceiveData(const std::uint8_t* data, std::size_t length) override;
  void CompleteContent() override;
  float GetProgress() const override;

  std::int64_t downloadLength() const { return length; }

  // File position of the next byte.
  std::int64_t offset;
  // Total file length: start offset + announced content length.
  std::int64_t length = 0;
  OnReceiveData dgReceiveData;
  OnCompleteContent dgDone;
  // The response's length has arrived (before `length` is set); false
  // refuses the response.
  std::function<bool(FileDownloadHandler&, std::uint64_t contentLength)> dgReceiveLength;
  bool m_bRecvLength = false;
};

}  // namespace hybrid
