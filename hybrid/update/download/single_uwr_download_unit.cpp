#include "hybrid/update/download/single_uwr_download_unit.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "host/core/engine.h"
#include "hybrid/foundation/log/tcfc.h"

namespace hybrid {

namespace {

std::optional<std::int64_t> ParseDigits(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<ContentRange> ParseContentRange(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  constexpr std::string_view kUnit = "bytes ";
  if (text.substr(0, kUnit.size()) != kUnit) return std::nullopt;
  text.remove_prefix(kUnit.size());
  const std::size_t dash = text.find('-');
  const std::size_t slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  ContentRange range;
  const auto first = ParseDigits(text.substr(0, dash));
  const auto last = ParseDigits(text.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  range.first = *first;
  range.last = *last;
  const std::string_view total = text.substr(slash + 1);
  if (total != "*") {
    range.total = ParseDigits(total);
    if (!range.total) return std::nullopt;
  }
  return range;
}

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
      m_fTryRepeatTime(host::Time::realtimeOrZero()) {}

SingleUWRDownloadUnit::~SingleUWRDownloadUnit() { Dispose(); }

void SingleUWRDownloadUnit::Start() { Repeat(); }

void SingleUWRDownloadUnit::Repeat() {
  // A receiver of the error callback may hold the unit past its end (a
  // message box answered after the scheduler was cleaned up).
  if (m_bEnded) return;
  m_bIsTrying = false;
  ++m_nRepeatCount;
  Dispose();
  ++m_iRepeatCount;
  try {
    CreateParentFolders(std::filesystem::path(m_szLocalPath));
    m_fileStream.Open(m_szLocalPath, false);
    if (m_iRepeatCount == 1 && m_nWriteFile == 0) {
      const std::int64_t existing = m_fileStream.Size();
      if (existing >= 1) {
        m_nWriteFile = std::max<std::int64_t>(0, existing - kResumeOverlap);
        ReadOverlap(existing);
      }
    }
    m_fileStream.Seek(m_nWriteFile);

    auto request = host::WebRequest::Get(GetTimeStampUrl(m_szRemoteUrl));
    request->SetRequestHeader("Range", "bytes=" + std::to_string(m_nWriteFile) + "-");
    auto handler = std::make_shared<FileDownloadHandler>(m_nWriteFile, std::span(m_byBuffer));
    handler->dgReceiveData = [this](const std::uint8_t* data, std::size_t length, float progress) {
      ReceiveData(data, length, progress);
    };
    handler->dgDone = [this] { CompleteContent(); };
    handler->dgReceiveLength = [this](FileDownloadHandler& h, std::uint64_t contentLength) {
      return OnReceiveLength(h, contentLength);
    };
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

void SingleUWRDownloadUnit::ReadOverlap(std::int64_t existing) {
  m_overlap.clear();
  m_nOverlapFrom = m_nWriteFile;
  std::ifstream in(m_szLocalPath, std::ios::binary);
  if (!in) return;
  in.seekg(m_nWriteFile);
  m_overlap.resize(static_cast<std::size_t>(existing - m_nWriteFile));
  in.read(reinterpret_cast<char*>(m_overlap.data()), static_cast<std::streamsize>(m_overlap.size()));
  m_overlap.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
}

void SingleUWRDownloadUnit::RestartFromZero() {
  m_nWriteFile = 0;
  m_overlap.clear();
  m_nOverlapFrom = 0;
}

bool SingleUWRDownloadUnit::OnReceiveLength(FileDownloadHandler& handler, std::uint64_t contentLength) {
  if (!m_sWebRequest) return true;
  const long code = m_sWebRequest->responseCode();
  if (code == 200 && handler.offset != 0) {
    // The server ignored the range and sends the whole file: it goes from
    // the start, never at the resume offset.
    TCFC::TWARNING("SingleUWRDownloadUnit: " + m_szRemoteUrl + " answered 200 to a range from byte " +
                   std::to_string(handler.offset) + "; writing the whole file from byte 0");
    handler.offset = 0;
    RestartFromZero();
    m_fileStream.Seek(0);
    return true;
  }
  if (code != 206) return true;
  // A partial answer must be the range asked for, running to the end of the
  // file: anything else would be written at the wrong offset or leave the
  // file cut short. It is treated like a server that ignores the range: the
  // file is fetched again from byte 0.
  const std::optional<std::string> header = m_sWebRequest->GetResponseHeader("Content-Range");
  const std::optional<ContentRange> range = header ? ParseContentRange(*header) : std::nullopt;
  const auto length = static_cast<std::int64_t>(contentLength);
  const bool consistent = range && range->first == handler.offset && range->last - range->first + 1 == length &&
                          (!range->total || range->last + 1 == *range->total);
  if (consistent) return true;
  TCFC::TWARNING("SingleUWRDownloadUnit: " + m_szRemoteUrl + " answered 206 with Content-Range \"" +
                 header.value_or("") + "\" and " + std::to_string(length) + " bytes to a range from byte " +
                 std::to_string(handler.offset) + "; downloading it again from byte 0");
  RestartFromZero();
  return false;
}

bool SingleUWRDownloadUnit::OverlapMatches(const std::uint8_t* data, std::size_t length) const {
  const std::int64_t end = m_nOverlapFrom + static_cast<std::int64_t>(m_overlap.size());
  if (m_overlap.empty() || m_nWriteFile >= end || m_nWriteFile < m_nOverlapFrom) return true;
  const auto at = static_cast<std::size_t>(m_nWriteFile - m_nOverlapFrom);
  const std::size_t n = std::min(length, m_overlap.size() - at);
  return std::memcmp(data, m_overlap.data() + at, n) == 0;
}

void SingleUWRDownloadUnit::ReceiveData(const std::uint8_t* data, std::size_t length, float progress) {
  m_fRecvDataTime = host::Time::realtimeOrZero();
  m_fDownloadProgress = progress;
  // The bytes fetched again before the end of the local file must be the
  // ones it holds; otherwise the file is not a start of this one.
  if (!OverlapMatches(data, length)) {
    TCFC::TWARNING("SingleUWRDownloadUnit: the local copy " + m_szLocalPath + " differs from " + m_szRemoteUrl +
                   " in its last bytes from byte " + std::to_string(m_nOverlapFrom) +
                   "; downloading it again from byte 0");
    RestartFromZero();
    throw std::runtime_error("the local copy differs from the server's file");
  }
  if (!m_overlap.empty() && m_nWriteFile + static_cast<std::int64_t>(length) >=
                                m_nOverlapFrom + static_cast<std::int64_t>(m_overlap.size())) {
    m_overlap.clear();  // checked whole
  }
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
    const double now = host::Time::realtimeOrZero();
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
        RestartFromZero();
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
      // A handle, not a reference: the receiver may keep the unit and call
      // Repeat() at any later time. A unit not owned by a shared pointer
      // hands out an empty handle.
      m_fnError(weak_from_this().lock());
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
  m_bEnded = true;
  m_bIsTrying = false;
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
