#include "hybrid/update/download/single_uwr_download_unit.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <span>
#include <utility>

#include "host/core/engine.h"
#include "hybrid/foundation/log/tcfc.h"

namespace hybrid {

namespace {

// The frame's real time; 0 outside an engine.
double RealNow() {
  host::Engine* engine = host::Engine::CurrentOrNull();
  return engine ? engine->time().realtimeSinceStartup : 0.0;
}

}  // namespace

SingleUWRDownloadUnit::SingleUWRDownloadUnit(std::string remoteUrl, std::string localPath,
                                             OnDownload_ProgressEx fnProgressEx,
                                             OnSingleDownload_WriteCompleted fnWriteCompleted, OnDownload_Error fnError,
                                             std::any param)
    : m_szRemoteUrl(std::move(remoteUrl)),
      m_szLocalPath(std::move(localPath)),
      m_fnProgressEx(std::move(fnProgressEx)),
      m_fnWriteCompleted(std::move(fnWriteCompleted)),
      m_fnError(std::move(fnError)),
      m_ParamObj(std::move(param)),
      m_byBuffer(kBufferSize),
      m_fTryRepeatTime(RealNow()) {}

SingleUWRDownloadUnit::~SingleUWRDownloadUnit() { Dispose(); }

void SingleUWRDownloadUnit::Start() { Repeat(); }

void SingleUWRDownloadUnit::Repeat() {
  m_bIsTrying = false;
  ++m_nRepeatCount;
  Dispose();
  ++m_iRepeatCount;
  try {
    CreateParentFolders(std::filesystem::path(m_szLocalPath));
    m_fileStream.Open(m_szLocalPath, false);
    if (m_iRepeatCount == 1 && m_nWriteFile == 0) {
      const std::int64_t existing = m_fileStream.Size();
      if (existing >= 1) m_nWriteFile = std::max<std::int64_t>(0, existing - kResumeOverlap);
    }
    m_fileStream.Seek(m_nWriteFile);

    auto request = host::WebRequest::Get(GetTimeStampUrl(m_szRemoteUrl));
    request->SetRequestHeader("Range", "bytes=" + std::to_string(m_nWriteFile) + "-");
    auto handler = std::make_shared<FileDownloadHandler>(m_nWriteFile, std::span(m_byBuffer));
    handler->dgReceiveData = [this](const std::uint8_t* data, std::size_t length, float progress) {
      ReceiveData(data, length, progress);
    };
    handler->dgDone = [this] { CompleteContent(); };
    handler->dgReceiveLength = [this](FileDownloadHandler& h) { OnReceiveLength(h); };
    request->SetDownloadHandler(handler);
    m_sWebRequest = request;
    m_fileHandle = handler;
    m_sAO = request->SendWebRequest();
  } catch (const std::exception& e) {
    m_szError = e.what();
    if (m_szError.empty()) m_szError = "the request could not be started";
    Dispose();
  }
}

void SingleUWRDownloadUnit::OnReceiveLength(FileDownloadHandler& handler) {
  if (!m_sWebRequest || m_sWebRequest->responseCode() != 200 || handler.offset == 0) return;
  // The server ignored the range and sends the whole file: it goes from the
  // start, never at the resume offset.
  TCFC::TWARNING("SingleUWRDownloadUnit: " + m_szRemoteUrl + " answered 200 to a range from byte " +
                 std::to_string(handler.offset) + "; writing the whole file from byte 0");
  handler.offset = 0;
  m_nWriteFile = 0;
  m_fileStream.Seek(0);
}

void SingleUWRDownloadUnit::ReceiveData(const std::uint8_t* data, std::size_t length, float progress) {
  m_fRecvDataTime = RealNow();
  m_fDownloadProgress = progress;
  try {
    m_fileStream.Write(data, length);
    m_nWriteFile += static_cast<std::int64_t>(length);
    m_nSaveLen += static_cast<std::int64_t>(length);
    if (m_nSaveLen >= conSaveLen) {
      m_fileStream.Sync();
      m_nSaveLen = 0;
    }
  } catch (const std::exception& e) {
    TCFC::TWARNING("SingleUWRDownloadUnit: " + std::string(e.what()));
    throw;  // the handler refuses the block, which fails the request
  }
}

void SingleUWRDownloadUnit::CompleteContent() {
  // What lies behind the body is left over from an older, longer file.
  m_fileStream.TruncateTo(m_nWriteFile);
  m_fileStream.Sync();
  m_nSaveLen = 0;
  m_fDownloadProgress = 1.0f;
  m_bDone = true;
}

void SingleUWRDownloadUnit::Update() {
  if (m_bIsTrying) return;
  if (m_sWebRequest && m_sAO) {
    const double now = RealNow();
    // Frame times are sums of frame steps: exactly 30 s may come out a
    // hair above it, and only more than 30 s is a stall.
    if (m_fRecvDataTime > 0 && now - m_fRecvDataTime > kStallSeconds + 1e-6) {
      m_fRecvDataTime = now;
      TryRepeat();
      return;
    }
    if (m_fnProgressEx) m_fnProgressEx(m_fDownloadProgress, m_ParamObj);
    if (m_bDone) return;
    if (!m_sWebRequest->isNetworkError() && !m_sWebRequest->isHttpError()) {
      m_nRepeatCount = 0;
      return;
    }
    if (now >= m_fTryRepeatTime) {
      m_fTryRepeatTime = now + kRetrySeconds;
      if (m_sWebRequest->responseCode() == 416 && m_nWriteFile > 0) {
        // The local file is longer than the remote one: start it again.
        TCFC::TWARNING("SingleUWRDownloadUnit: " + m_szRemoteUrl + " has no bytes from " +
                       std::to_string(m_nWriteFile) + " on; downloading it again from byte 0");
        m_nWriteFile = 0;
      }
      TryRepeat();
    }
    return;
  }
  if (IsNeedRepeat()) TryRepeat();
}

void SingleUWRDownloadUnit::TryRepeat() {
  m_bIsTrying = true;
  Dispose();
  if (m_nRepeatCount >= kMaxAttempts) {
    m_nRepeatCount = 0;
    if (m_fnError) {
      TCFC::TWARNING("SingleUWRDownloadUnit: " + m_szRemoteUrl + " failed " + std::to_string(kMaxAttempts) +
                     " times in a row; waiting to be repeated");
      m_fnError(*this);
      return;
    }
  }
  Repeat();
}

bool SingleUWRDownloadUnit::IsCompleted() { return m_bDone; }

std::string SingleUWRDownloadUnit::GetError() {
  if (m_sWebRequest && m_sAO) return m_sWebRequest->error();
  return m_szError;
}

bool SingleUWRDownloadUnit::IsNeedRepeat() {
  if (!m_sWebRequest) return true;
  return !GetError().empty();
}

void SingleUWRDownloadUnit::End() {
  if (!IsCompleted()) m_szError = kBreak;
  const bool done = m_bDone;
  Dispose();
  try {
    if (m_fnWriteCompleted) {
      if (done)
        m_fnWriteCompleted(m_szRemoteUrl, std::nullopt, m_ParamObj);
      else
        m_fnWriteCompleted(m_szRemoteUrl, std::string(kBreak), m_ParamObj);
    }
  } catch (...) {
    Dispose();
    throw;
  }
  Dispose();
}

std::int64_t SingleUWRDownloadUnit::GetBytesDownloaded() {
  if (!m_fileHandle || !m_sWebRequest || m_sWebRequest->isNetworkError() || m_sWebRequest->isHttpError()) return 0;
  return m_fileHandle->length;
}

void SingleUWRDownloadUnit::Dispose() {
  m_nSaveLen = 0;
  m_fileStream.Close();
  if (m_sWebRequest) m_sWebRequest->Dispose();
  m_sWebRequest.reset();
  m_fileHandle.reset();
  m_sAO.reset();
}

}  // namespace hybrid
