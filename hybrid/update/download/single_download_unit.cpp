#include "hybrid/update/download/single_download_unit.h"

#include <cctype>
#include <exception>
#include <span>
#include <utility>

#include "hybrid/foundation/log/tcfc.h"

namespace hybrid {

SingleDownloadUnit::SingleDownloadUnit(std::string remoteUrl, std::optional<std::string> localPath,
                                       OnDownload_Progress fnProgress, OnDownload_ProgressEx fnProgressEx,
                                       OnSingleDownload_WriteCompleted fnWriteCompleted,
                                       OnSingleDownload_NormalCompleted fnNormalCompleted, std::any param)
    : m_szRemoteUrl(std::move(remoteUrl)),
      m_szLocalPath(std::move(localPath)),
      m_fnProgress(std::move(fnProgress)),
      m_fnProgressEx(std::move(fnProgressEx)),
      m_fnWriteCompleted(std::move(fnWriteCompleted)),
      m_fnNormalCompleted(std::move(fnNormalCompleted)),
      m_ParamObj(std::move(param)) {}

SingleDownloadUnit::~SingleDownloadUnit() { Dispose(); }

void SingleDownloadUnit::Start() { Repeat(); }

void SingleDownloadUnit::Repeat() {
  Dispose();
  m_szBodyError.clear();
  ++m_iRepeatCount;
  try {
    auto request = host::WebRequest::Get(GetTimeStampUrl(m_szRemoteUrl));
    // The transfer thread digests the body as it arrives, so the frame
    // does not.
    if (m_expectedSha256) request->SetBodyDigest(true);
    std::shared_ptr<BodyFileHandler> bodyFile;
    if (StreamsToFile()) {
      bodyFile = std::make_shared<BodyFileHandler>(*m_szLocalPath);
      request->SetDownloadHandler(bodyFile);
    }
    request->SendWebRequest();
    m_WWW = std::move(request);
    m_bodyFile = std::move(bodyFile);
    StartStallClock();
  } catch (const std::exception& e) {
    m_szError = e.what();
    if (m_szError.empty()) m_szError = "the request could not be started";
  }
}

void SingleDownloadUnit::Update() {
  if (m_bMissingIsAnswer && m_WWW && m_WWW->isHttpError() && m_WWW->responseCode() == 404) {
    m_bMissing = true;
    m_bDone = true;
    return;
  }
  if (IsNeedRepeat()) {
    Repeat();
    return;
  }
  if (!m_WWW->isDone() && Stalled(m_WWW->downloadedBytes())) {
    // A failed request like any other: retried, or reported after the last.
    m_szBodyError = StallText();
    TCFC::TWARNING("#Download# " + m_szRemoteUrl + ": " + m_szBodyError);
    m_WWW->Abort();
    return;
  }
  const float progress = m_WWW->downloadProgress();
  if (m_fnProgress) m_fnProgress(progress);
  if (m_fnProgressEx) m_fnProgressEx(progress, m_ParamObj);
  m_bDone = m_WWW->isDone();
  if (m_bDone) CheckFinishedBody();
}

void SingleDownloadUnit::SetExpectedSha256(std::optional<std::string> digest) {
  if (digest)
    for (char& c : *digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  m_expectedSha256 = std::move(digest);
}

void SingleDownloadUnit::CheckFinishedBody() {
  if (m_expectedLength) {
    const auto received = static_cast<std::int64_t>(m_WWW->downloadedBytes());
    if (received != *m_expectedLength)
      m_szBodyError = "received " + std::to_string(received) + " bytes where " + std::to_string(*m_expectedLength) +
                      " were expected";
  }
  if (m_szBodyError.empty() && m_expectedSha256) {
    // Taken on the transfer thread over every byte handed to the body
    // (asked for when the request was sent).
    const std::optional<std::string>& digest = m_WWW->bodySha256();
    if (digest != m_expectedSha256)
      m_szBodyError = "SHA-256 " + digest.value_or("unknown") + " where " + *m_expectedSha256 + " was expected";
  }
  if (m_szBodyError.empty()) return;
  m_bDone = false;
  TCFC::TWARNING("#Download# " + m_szRemoteUrl + ": " + m_szBodyError + "; the body is not kept");
  // The wrong body never reaches the target.
  if (m_bodyFile) m_bodyFile->Discard();
}

std::optional<std::string> SingleDownloadUnit::WriteBody() {
  try {
    if (m_bodyFile) {
      m_bodyFile->Commit();
    } else {
      if (!m_szLocalPath) return "no local path to write " + m_szRemoteUrl + " to";
      static const DownloadBytes kEmpty;
      const auto& handler = m_WWW ? m_WWW->downloadHandler() : nullptr;
      // No device flush of its own: the owner flushes its files together.
      BodyFileHandler::WriteWhole(*m_szLocalPath, handler ? std::span(handler->data()) : std::span(kEmpty));
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

void SingleDownloadUnit::End() {
  const bool completed = IsCompleted();
  if (!completed) m_szError = kBreak;
  // A unit ended early reports "Break" even while its request still runs
  // without an error of its own.
  const std::string error = completed ? GetError() : m_szError;
  try {
    if (m_bMissing) {
      // The server has no such file: no body, and no error either.
      if (m_fnWriteCompleted) m_fnWriteCompleted(m_szRemoteUrl, std::string("HTTP/1.1 404 Not Found"), m_ParamObj);
      if (m_fnNormalCompleted) m_fnNormalCompleted(m_szRemoteUrl, nullptr, std::nullopt, m_ParamObj);
      Dispose();
      return;
    }
    if (m_fnWriteCompleted) {
      if (m_bDone)
        m_fnWriteCompleted(m_szRemoteUrl, WriteBody(), m_ParamObj);
      else
        m_fnWriteCompleted(m_szRemoteUrl, error, m_ParamObj);
    }
    if (m_fnNormalCompleted) {
      if (m_bDone) {
        static const DownloadBytes kEmpty;
        const auto& handler = m_WWW->downloadHandler();
        m_fnNormalCompleted(m_szRemoteUrl, handler ? &handler->data() : &kEmpty, std::nullopt, m_ParamObj);
      } else {
        m_fnNormalCompleted(m_szRemoteUrl, nullptr, error, m_ParamObj);
      }
    }
  } catch (...) {
    Dispose();
    throw;
  }
  Dispose();
}

std::int64_t SingleDownloadUnit::GetBytesDownloaded() {
  if (!m_WWW || !GetError().empty()) return 0;
  return static_cast<std::int64_t>(m_WWW->downloadedBytes());
}

bool SingleDownloadUnit::IsNeedRepeat() {
  return !m_WWW || !m_szBodyError.empty() || m_WWW->isNetworkError() || m_WWW->isHttpError();
}

std::string SingleDownloadUnit::GetError() {
  if (!m_WWW) return m_szError;
  if (!m_szBodyError.empty()) return m_szBodyError;
  // A body that could not be written fails the request; its reason is the
  // more useful text.
  if (m_bodyFile && m_bodyFile->writeError() && !m_WWW->error().empty()) return *m_bodyFile->writeError();
  return m_WWW->error();
}

void SingleDownloadUnit::Dispose() {
  if (m_WWW) m_WWW->Dispose();
  m_WWW.reset();
  if (m_bodyFile) m_bodyFile->Discard();
  m_bodyFile.reset();
}

}  // namespace hybrid
