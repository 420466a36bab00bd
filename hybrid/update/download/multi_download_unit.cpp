#include "hybrid/update/download/multi_download_unit.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/update/download/body_file_handler.h"

namespace hybrid {

MultiDownloadUnit::MultiDownloadUnit(std::vector<std::string> remoteUrls,
                                     std::optional<std::vector<std::string>> localPaths,
                                     OnDownload_Progress fnProgress, OnMultiDownload_WriteCompleted fnWriteCompleted,
                                     OnMultiDownload_NormalCompleted fnNormalCompleted, std::any param)
    : m_arrRemoteUrl(std::move(remoteUrls)),
      m_arrLocalPath(std::move(localPaths)),
      m_fnProgress(std::move(fnProgress)),
      m_fnWriteCompleted(std::move(fnWriteCompleted)),
      m_fnNormalCompleted(std::move(fnNormalCompleted)),
      m_ParamObj(std::move(param)) {}

MultiDownloadUnit::~MultiDownloadUnit() { Dispose(); }

void MultiDownloadUnit::Start() {
  m_iDownloadSize = static_cast<std::int32_t>(m_arrRemoteUrl.size());
  m_arrBytes.assign(m_arrRemoteUrl.size(), DownloadBytes());
  m_iDownloadIndex = 0;
  if (m_iDownloadSize > 0)
    Repeat();
  else
    m_bDone = true;  // nothing to fetch
}

void MultiDownloadUnit::Repeat() {
  Dispose();
  m_szStallError.clear();
  ++m_iRepeatCount;
  try {
    auto request = host::WebRequest::Get(GetTimeStampUrl(CurrentUrl()));
    request->SendWebRequest();
    m_WWW = std::move(request);
    StartStallClock();
  } catch (const std::exception& e) {
    m_szError = e.what();
    if (m_szError.empty()) m_szError = "the request could not be started";
  }
}

bool MultiDownloadUnit::DownloadNext() {
  ++m_iDownloadIndex;
  if (m_iDownloadIndex >= m_iDownloadSize) return false;
  Repeat();
  return true;
}

void MultiDownloadUnit::Update() {
  if (m_bDone) return;
  if (IsNeedRepeat()) {
    Repeat();
    return;
  }
  if (!m_WWW->isDone() && Stalled(m_WWW->downloadedBytes())) {
    // A failed request like any other: retried, or reported after the last.
    m_szStallError = StallText();
    TCFC::TWARNING("#Download# " + CurrentUrl() + ": " + m_szStallError);
    m_WWW->Abort();
    return;
  }
  if (m_fnProgress) m_fnProgress(m_WWW->downloadProgress() / static_cast<float>(m_iDownloadSize));
  if (!m_WWW->isDone()) return;
  const auto& handler = m_WWW->downloadHandler();
  if (handler) m_arrBytes[static_cast<std::size_t>(m_iDownloadIndex)] = handler->data();
  m_iBytesDownloaded += static_cast<std::int64_t>(m_WWW->downloadedBytes());
  if (!DownloadNext()) m_bDone = true;
}

std::string MultiDownloadUnit::CurrentUrl() const {
  if (m_arrRemoteUrl.empty()) return {};
  if (m_iDownloadIndex < 0) return m_arrRemoteUrl.front();
  const auto index = static_cast<std::size_t>(m_iDownloadIndex);
  return index < m_arrRemoteUrl.size() ? m_arrRemoteUrl[index] : m_arrRemoteUrl.back();
}

void MultiDownloadUnit::End() {
  const bool completed = IsCompleted();
  if (!completed) m_szError = kBreak;
  const std::string error = completed ? GetError() : m_szError;
  const std::string current = CurrentUrl();
  try {
    if (m_fnWriteCompleted) {
      if (m_bDone) {
        std::optional<std::string> failedUrl, writeError;
        for (std::size_t i = 0; i < m_arrRemoteUrl.size(); ++i) {
          try {
            if (!m_arrLocalPath || i >= m_arrLocalPath->size())
              throw std::runtime_error("no local path to write " + m_arrRemoteUrl[i] + " to");
            // No device flush of its own: the owner flushes its files together.
            BodyFileHandler::WriteWhole((*m_arrLocalPath)[i], m_arrBytes[i]);
          } catch (const std::exception& e) {
            failedUrl = m_arrRemoteUrl[i];
            writeError = e.what();
            break;
          }
        }
        m_fnWriteCompleted(m_arrRemoteUrl, failedUrl, writeError, m_ParamObj);
      } else {
        m_fnWriteCompleted(m_arrRemoteUrl, current, error, m_ParamObj);
      }
    }
    if (m_fnNormalCompleted) {
      if (m_bDone)
        m_fnNormalCompleted(m_arrRemoteUrl, &m_arrBytes, std::nullopt, std::nullopt, m_ParamObj);
      else
        m_fnNormalCompleted(m_arrRemoteUrl, nullptr, current, error, m_ParamObj);
    }
  } catch (...) {
    Dispose();
    throw;
  }
  Dispose();
}

std::int64_t MultiDownloadUnit::GetBytesDownloaded() {
  std::int64_t bytes = m_iBytesDownloaded;
  // Once the last address has been stored its bytes are already counted.
  if (m_WWW && GetError().empty() && m_iDownloadIndex >= 0 && m_iDownloadIndex < m_iDownloadSize)
    bytes += static_cast<std::int64_t>(m_WWW->downloadedBytes());
  return bytes;
}

bool MultiDownloadUnit::IsNeedRepeat() { return !m_WWW || m_WWW->isNetworkError() || m_WWW->isHttpError(); }

std::string MultiDownloadUnit::GetError() {
  if (!m_WWW) return m_szError;
  return m_szStallError.empty() ? m_WWW->error() : m_szStallError;
}

void MultiDownloadUnit::Dispose() {
  if (m_WWW) m_WWW->Dispose();
  m_WWW.reset();
}

}  // namespace hybrid
