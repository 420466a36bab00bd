// MultiDownloadUnit: a list of addresses fetched one after another, each
// body kept in memory (the update lists), then handed over or written to
// the matching local paths.
//
// Every request counts in m_iRepeatCount, the moves to the next address
// included, so once m_iRepeatMax requests have been made in all, the first
// failed request ends the unit; before that a failed request is repeated at
// once for the same address. Progress is the current request's progress
// divided by the number of addresses. A list without addresses is done at
// once with no bodies.
//
// End(): the write callback writes the bodies in order and reports the
// first file that could not be written (the rest stay unwritten), or two
// nulls; the normal callback gets all bodies; a failure reports the current
// address and the error text ("Break" when ended early). Main thread.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/net/web_request.h"
#include "hybrid/update/download/download_callbacks.h"
#include "hybrid/update/download/download_unit.h"

namespace hybrid {

class MultiDownloadUnit final : public IDownloadUnit {
 public:
  MultiDownloadUnit(std::vector<std::string> remoteUrls, std::optional<std::vector<std::string>> localPaths,
                    OnDownload_Progress fnProgress, OnMultiDownload_WriteCompleted fnWriteCompleted,
                    OnMultiDownload_NormalCompleted fnNormalCompleted, std::any param);
  ~MultiDownloadUnit() override;

  void Start() override;
  void Repeat() override;
  void Update() override;
  void End() override;
  std::int64_t GetBytesDownloaded() override;
  bool IsNeedRepeat() override;
  std::string GetError() override;
  void Dispose() override;

  // Moves to the next address; false when none is left, otherwise starts
  // its request.
  bool DownloadNext();
  // The address at the index, or the last one once the index has run past
  // the end (empty without addresses).
  std::string CurrentUrl() const;

  std::shared_ptr<host::WebRequest> m_WWW;
  std::vector<std::string> m_arrRemoteUrl;
  std::optional<std::vector<std::string>> m_arrLocalPath;
  OnDownload_Progress m_fnProgress;
  OnMultiDownload_WriteCompleted m_fnWriteCompleted;
  OnMultiDownload_NormalCompleted m_fnNormalCompleted;
  std::any m_ParamObj;
  std::int32_t m_iDownloadSize = 0;
  std::int32_t m_iDownloadIndex = -1;
  // Bytes of the addresses already finished.
  std::int64_t m_iBytesDownloaded = 0;
  std::vector<DownloadBytes> m_arrBytes;

 private:
  // Why the current request was given up (a stall); cleared by Repeat().
  std::string m_szStallError;
};

}  // namespace hybrid
