// SingleDownloadUnit: one GET request for one address, retried at once on
// failure up to m_iRepeatMax requests in all.
//
// The body is either handed to m_fnNormalCompleted or written to
// m_szLocalPath before m_fnWriteCompleted is called (the folder is created
// when missing, an existing file is replaced). A unit with a local path, a
// write callback and no normal callback streams the body into a temporary
// file beside the target while it arrives (BodyFileHandler) and renames it
// over the target in End(), so an archive of any size never sits in memory;
// the callbacks and the file that appears are the same either way.
//
// With an expected length (an update list's), a finished body of another
// length fails its request: the temporary file is removed, the request is
// retried, and after the last request the length is the reported error.
//
// With an expected SHA-256 (a version's digest list), a finished body with
// another digest fails its request the same way: never written, retried,
// and after the last request the mismatch is the reported error. The body
// is digested on the transfer thread while it arrives
// (host::WebRequest::SetBodyDigest), not in the frame.
//
// With "missing is an answer" (an optional file such as a digest list), a
// 404 ends the unit at once as done, and the normal callback gets a null
// body with a null error: the server has no such file. Any other failure
// is retried and reported as usual.
//
// End() calls the write callback first, then the normal callback: on
// success with a null error (and the body), otherwise with the request's
// error text, or "Break" when the unit was ended before it completed. The
// request is released in every case, also when a callback raises (the error
// then reaches the scheduler). Main thread.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/net/web_request.h"
#include "hybrid/update/download/body_file_handler.h"
#include "hybrid/update/download/download_callbacks.h"
#include "hybrid/update/download/download_unit.h"

namespace hybrid {

class SingleDownloadUnit final : public IDownloadUnit {
 public:
  SingleDownloadUnit(std::string remoteUrl, std::optional<std::string> localPath, OnDownload_Progress fnProgress,
                     OnDownload_ProgressEx fnProgressEx, OnSingleDownload_WriteCompleted fnWriteCompleted,
                     OnSingleDownload_NormalCompleted fnNormalCompleted, std::any param);
  ~SingleDownloadUnit() override;

  void Start() override;
  void Repeat() override;
  void Update() override;
  void End() override;
  std::int64_t GetBytesDownloaded() override;
  bool IsNeedRepeat() override;
  std::string GetError() override;
  // Releases the request (and a half-written temporary file).
  void Dispose() override;

  // A body of another length than this is a failed request (retried like
  // any other): it is never written nor handed over. Set before Start().
  void SetExpectedLength(std::optional<std::int64_t> length) { m_expectedLength = length; }
  // A body whose SHA-256 (hexadecimal, either case) differs fails its
  // request like one of the wrong length. Set before Start().
  void SetExpectedSha256(std::optional<std::string> digest);
  // A 404 answer ends the unit as done without a body (see above). Set
  // before Start().
  void SetMissingIsAnswer(bool missingIsAnswer) { m_bMissingIsAnswer = missingIsAnswer; }
  // Whether the unit ended on a 404 that it takes for an answer.
  bool IsMissing() const { return m_bMissing; }

  // Whether the body goes to a temporary file instead of memory.
  bool StreamsToFile() const { return m_szLocalPath && m_fnWriteCompleted && !m_fnNormalCompleted; }

  std::shared_ptr<host::WebRequest> m_WWW;
  std::string m_szRemoteUrl;
  std::optional<std::string> m_szLocalPath;
  OnDownload_Progress m_fnProgress;
  OnDownload_ProgressEx m_fnProgressEx;
  OnSingleDownload_WriteCompleted m_fnWriteCompleted;
  OnSingleDownload_NormalCompleted m_fnNormalCompleted;
  std::any m_ParamObj;

 private:
  // Refuses a finished body of the wrong length or digest (m_szBodyError).
  void CheckFinishedBody();
  // Writes the finished body to the local path; the error text on failure.
  std::optional<std::string> WriteBody();

  std::shared_ptr<BodyFileHandler> m_bodyFile;
  std::optional<std::int64_t> m_expectedLength;
  std::optional<std::string> m_expectedSha256;
  bool m_bMissingIsAnswer = false;
  bool m_bMissing = false;
  // Why a finished body was refused (its length); cleared by Repeat().
  std::string m_szBodyError;
};

}  // namespace hybrid
