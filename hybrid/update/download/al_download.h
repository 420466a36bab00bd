// ALDownload: the scheduler of download units. Its owner (the update
// manager, an update batch, the version-check state) creates it and calls
// Update() once per frame.
//
// Every download method queues a new unit at the end of the waiting list and
// returns at once. Update():
//   1. walks the running units from the front: a completed unit is removed
//      and ended (its callbacks run), any other gets its Update();
//   2. then starts min(waiting, max(0, 5 - running)) units from the front of
//      the waiting list; a unit started so gets its first Update() in the
//      next frame.
// So with seven queued, five start in the first Update() and the sixth in
// the Update() that ends the first completed unit. Callbacks may queue new
// downloads (they start in step 2 of the same Update()) and may call
// Cleanup(); they must not destroy the scheduler.
//
// Cleanup() ends every running unit (an unfinished one reports "Break"),
// then empties both lists: queued units go without callbacks. An error
// raised by a callback reaches the caller after the unit has been removed
// (Cleanup() ends the other units first). Destroying the scheduler drops
// every unit without callbacks. Main thread.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hybrid/update/download/download_callbacks.h"
#include "hybrid/update/download/download_unit.h"

namespace hybrid {

class ALDownload {
 public:
  static constexpr std::int32_t kMaxHandlingNum = 5;

  ALDownload() = default;
  ~ALDownload() = default;
  ALDownload(const ALDownload&) = delete;
  ALDownload& operator=(const ALDownload&) = delete;

  // Single download, body in memory.
  void Download(std::string url, OnDownload_Progress fnProgress, OnSingleDownload_NormalCompleted fnCompleted,
                std::any param);
  // Single download, body in memory, of a file the server may not have: a
  // 404 completes it at once with a null body and a null error; any other
  // failure is retried and reported as usual.
  void DownloadOptional(std::string url, OnSingleDownload_NormalCompleted fnCompleted, std::any param);
  // Single download, body written to the local path. With
  // `expectedLength`, a body of another length is a failed request (retried,
  // never written, finally reported); with `expectedSha256` so is a body
  // with another SHA-256.
  void DownLoadEx(std::string url, std::string localPath, OnDownload_ProgressEx fnProgress,
                  OnSingleDownload_WriteCompleted fnCompleted, std::any param,
                  std::optional<std::int64_t> expectedLength = std::nullopt,
                  std::optional<std::string> expectedSha256 = std::nullopt);
  void Download(std::string url, std::string localPath, OnDownload_Progress fnProgress,
                OnSingleDownload_WriteCompleted fnCompleted, std::any param);
  // Multi download, bodies in memory. True.
  bool Download(std::vector<std::string> urls, OnDownload_Progress fnProgress,
                OnMultiDownload_NormalCompleted fnCompleted, std::any param);
  // Multi download, bodies written to the paths. False, queueing nothing,
  // when either list is missing or empty or their lengths differ.
  bool Download(std::optional<std::vector<std::string>> urls, std::optional<std::vector<std::string>> localPaths,
                OnDownload_Progress fnProgress, OnMultiDownload_WriteCompleted fnCompleted, std::any param);
  // Resumable download into the local path.
  void DownLoadByWebRequest(std::string url, std::string localPath, OnDownload_ProgressEx fnProgress,
                            OnSingleDownload_WriteCompleted fnCompleted, OnDownload_Error fnError, std::any param);

  void Update();
  void Cleanup();

  std::size_t WaitingCount() const { return m_lstWaiting.size(); }
  std::size_t HandlingCount() const { return m_lstHandling.size(); }
  // Units not yet started, in order of submission; running units, in order
  // of start.
  const std::deque<std::shared_ptr<IDownloadUnit>>& Waiting() const { return m_lstWaiting; }
  const std::vector<std::shared_ptr<IDownloadUnit>>& Handling() const { return m_lstHandling; }

 private:
  void Enqueue(std::shared_ptr<IDownloadUnit> unit) { m_lstWaiting.push_back(std::move(unit)); }

  std::deque<std::shared_ptr<IDownloadUnit>> m_lstWaiting;
  std::vector<std::shared_ptr<IDownloadUnit>> m_lstHandling;
  std::int32_t m_iMaxHandlingNum = kMaxHandlingNum;
};

}  // namespace hybrid
