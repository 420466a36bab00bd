// SingleUWRDownloadUnit: the resumable download (the application package).
// It streams into the local file through one reused 1 MiB buffer, continues
// an interrupted file with an HTTP range request and never fails by itself.
//
// - The first request of a file that already holds bytes starts at
//   max(0, length - 1024), so a whole file costs one request for its last
//   1024 bytes. Every request asks "Range: bytes=<offset>-" and writes from
//   that offset; m_nWriteFile survives retries, so each retry continues
//   where the last data stopped.
// - A response without a length has its data refused (an error). A stall of
//   more than 30 seconds of real time (Time::realtimeSinceStartup) after the
//   first data restarts the range request at once; a network or HTTP error
//   restarts it at most every 0.5 seconds. After 100000 attempts without a
//   healthy request m_fnError is called with a shared handle of the unit,
//   and the unit waits, trying, until someone calls Repeat() (without
//   m_fnError it goes on). Once ended, Repeat() does nothing.
// - The last bytes fetched again must equal the local file's: a local file
//   that is not a start of the remote one (another content) is downloaded
//   again from byte 0, with a warning.
// - A server that ignores the range (200 instead of 206) sends the whole
//   file: it is written from byte 0. A 206 whose Content-Range is missing,
//   starts elsewhere than the range asked for, disagrees with the body's
//   length or ends before the file's end is refused with a warning and the
//   file is downloaded again from byte 0. A range past the end of a shorter
//   remote file (416) restarts from byte 0. On success the file is cut to the
//   body's length and flushed to the device; in between, data is forced to
//   the device every 5 MiB.
// - The local file's missing folders are created. End() reports through
//   m_fnWriteCompleted: null when done, "Break" otherwise.
// Main thread; the handler's calls arrive in the network phase.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/net/web_request.h"
#include "hybrid/update/download/download_callbacks.h"
#include "hybrid/update/download/download_file.h"
#include "hybrid/update/download/download_unit.h"
#include "hybrid/update/download/file_download_handler.h"

namespace hybrid {

// A "Content-Range" answer: "bytes <first>-<last>/<total or *>" with spaces
// around it allowed; nullopt for anything else (numbers of more than 18
// digits, last before first). Pure; any thread.
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::optional<std::int64_t> total;
};
std::optional<ContentRange> ParseContentRange(std::string_view text);

class SingleUWRDownloadUnit final : public IDownloadUnit,
                                    public std::enable_shared_from_this<SingleUWRDownloadUnit> {
 public:
  static constexpr std::size_t kBufferSize = 1048576;
  // Bytes written between two flushes to the device.
  static constexpr std::int64_t conSaveLen = 5242880;
  // Bytes fetched again before the end of an existing file.
  static constexpr std::int64_t kResumeOverlap = 1024;
  static constexpr double kStallSeconds = 30.0;
  static constexpr double kRetrySeconds = 0.5;
  static constexpr std::int32_t kMaxAttempts = 100000;

  SingleUWRDownloadUnit(std::string remoteUrl, std::string localPath, OnDownload_ProgressEx fnProgressEx,
                        OnSingleDownload_WriteCompleted fnWriteCompleted, OnDownload_Error fnError, std::any param);
  ~SingleUWRDownloadUnit() override;

  void Start() override;
  // Starts the next request; nothing once the unit has ended.
  void Repeat() override;
  void Update() override;
  void End() override;
  // The total file length the current request announced (0 on error).
  std::int64_t GetBytesDownloaded() override;
  bool IsNeedRepeat() override;
  std::string GetError() override;
  void Dispose() override;
  // Done only: errors never complete a resumable unit.
  bool IsCompleted() override;

  // The handler's callbacks.
  void ReceiveData(const std::uint8_t* data, std::size_t length, float progress);
  void CompleteContent();
  void TryRepeat();

  std::string m_szRemoteUrl;
  std::string m_szLocalPath;
  OnDownload_ProgressEx m_fnProgressEx;
  OnSingleDownload_WriteCompleted m_fnWriteCompleted;
  OnDownload_Error m_fnError;
  std::any m_ParamObj;
  float m_fDownloadProgress = 0.0f;
  std::shared_ptr<host::WebRequest> m_sWebRequest;
  std::shared_ptr<host::WebRequestAsyncOperation> m_sAO;
  std::shared_ptr<FileDownloadHandler> m_fileHandle;
  DownloadFile m_fileStream;
  std::vector<std::uint8_t> m_byBuffer;
  // File offset where the next byte goes.
  std::int64_t m_nWriteFile = 0;
  // Attempts since the last healthy request.
  std::int32_t m_nRepeatCount = 0;
  // Bytes written since the last flush.
  std::int64_t m_nSaveLen = 0;
  // Real time when data last arrived; 0 before the first data.
  double m_fRecvDataTime = 0;
  // A retry is being prepared (or waits for Repeat() after m_fnError).
  bool m_bIsTrying = false;
  // Earliest real time of the next retry after an error.
  double m_fTryRepeatTime = 0;

 private:
  // Checks a response before its body: false refuses it.
  bool OnReceiveLength(FileDownloadHandler& handler, std::uint64_t contentLength);
  // Keeps the local file's bytes from m_nWriteFile to `existing`, which the
  // first request fetches again.
  void ReadOverlap(std::int64_t existing);
  bool OverlapMatches(const std::uint8_t* data, std::size_t length) const;
  void RestartFromZero();

  // The local file's last bytes (from m_nOverlapFrom) that the first
  // request of an existing file receives again; emptied once checked.
  std::vector<std::uint8_t> m_overlap;
  std::int64_t m_nOverlapFrom = 0;
  // End() has run: the scheduler has dropped the unit.
  bool m_bEnded = false;
};

}  // namespace hybrid
