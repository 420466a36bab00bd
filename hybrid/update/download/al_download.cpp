/*
 * Turns download requests into units and runs a limited number of them at a time. The request
 * methods differ only in the unit they build and the callbacks they hand it; nothing starts until
 * Update() moves the unit from the waiting queue to the running list. End() is called only on
 * units already taken out of that list, which lets callbacks queue more work or call Cleanup() on
 * the same object. There is no locking, so all calls belong on one thread.
 */
#include "hybrid/update/download/al_download.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "hybrid/update/download/multi_download_unit.h"
#include "hybrid/update/download/single_download_unit.h"
#include "hybrid/update/download/single_uwr_download_unit.h"

namespace hybrid {

// Without a local path the body stays in memory, so only the in-memory completion callback is
// filled in.
void ALDownload::Download(std::string url, OnDownload_Progress fnProgress,
                          OnSingleDownload_NormalCompleted fnCompleted, std::any param) {
  Enqueue(std::make_shared<SingleDownloadUnit>(std::move(url), std::nullopt, std::move(fnProgress), nullptr, nullptr,
                                               std::move(fnCompleted), std::move(param)));
}

void ALDownload::DownloadOptional(std::string url, OnSingleDownload_NormalCompleted fnCompleted, std::any param) {
  auto unit = std::make_shared<SingleDownloadUnit>(std::move(url), std::nullopt, nullptr, nullptr, nullptr,
                                                   std::move(fnCompleted), std::move(param));
  unit->SetMissingIsAnswer(true);
  Enqueue(std::move(unit));
}

void ALDownload::DownLoadEx(std::string url, std::string localPath, OnDownload_ProgressEx fnProgress,
                            OnSingleDownload_WriteCompleted fnCompleted, std::any param,
                            std::optional<std::int64_t> expectedLength, std::optional<std::string> expectedSha256) {
  auto unit = std::make_shared<SingleDownloadUnit>(std::move(url), std::move(localPath), nullptr,
                                                   std::move(fnProgress), std::move(fnCompleted), nullptr,
                                                   std::move(param));
  // Set before the unit is queued, so the checks are in place when it starts. Checks the caller
  // left out are passed on as nullopt.
  unit->SetExpectedLength(expectedLength);
  unit->SetExpectedSha256(std::move(expectedSha256));
  Enqueue(std::move(unit));
}

void ALDownload::Download(std::string url, std::string localPath, OnDownload_Progress fnProgress,
                          OnSingleDownload_WriteCompleted fnCompleted, std::any param) {
  Enqueue(std::make_shared<SingleDownloadUnit>(std::move(url), std::move(localPath), std::move(fnProgress), nullptr,
                                               std::move(fnCompleted), nullptr, std::move(param)));
}

bool ALDownload::Download(std::vector<std::string> urls, OnDownload_Progress fnProgress,
                          OnMultiDownload_NormalCompleted fnCompleted, std::any param) {
  Enqueue(std::make_shared<MultiDownloadUnit>(std::move(urls), std::nullopt, std::move(fnProgress), nullptr,
                                              std::move(fnCompleted), std::move(param)));
  return true;
}

bool ALDownload::Download(std::optional<std::vector<std::string>> urls,
                          std::optional<std::vector<std::string>> localPaths, OnDownload_Progress fnProgress,
                          OnMultiDownload_WriteCompleted fnCompleted, std::any param) {
  // The tests for missing lists come first because the later ones dereference them. Three
  // addresses with two paths return false, and no callback will follow.
  if (!urls || !localPaths || urls->empty() || localPaths->empty() || urls->size() != localPaths->size())
    return false;
  Enqueue(std::make_shared<MultiDownloadUnit>(std::move(*urls), std::move(localPaths), std::move(fnProgress),
                                              std::move(fnCompleted), nullptr, std::move(param)));
  return true;
}

void ALDownload::DownLoadByWebRequest(std::string url, std::string localPath, OnDownload_ProgressEx fnProgress,
                                      OnSingleDownload_WriteCompleted fnCompleted, OnDownload_Error fnError,
                                      std::any param) {
  Enqueue(std::make_shared<SingleUWRDownloadUnit>(std::move(url), std::move(localPath), std::move(fnProgress),
                                                  std::move(fnCompleted), std::move(fnError), std::move(param)));
}

void ALDownload::Update() {
  // Indexes, not iterators: callbacks may queue units or clean up.
  for (std::size_t i = 0; i < m_lstHandling.size();) {
    // A copy of the pointer keeps the unit alive when a callback empties the list through
    // Cleanup().
    std::shared_ptr<IDownloadUnit> unit = m_lstHandling[i];
    if (unit->IsCompleted()) {
      // Removed before End(), so a Cleanup() from its callback cannot end it twice and an
      // exception cannot leave it in the list. The next unit slides into slot i, so i stays put.
      m_lstHandling.erase(m_lstHandling.begin() + static_cast<std::ptrdiff_t>(i));
      unit->End();
    } else {
      unit->Update();
      ++i;
    }
  }
  // Counted after the walk, so slots freed in this call are refilled at once. With five running
  // and two of them ended, free is 2, and of seven waiting units two start. The comparison keeps
  // the unsigned subtraction from wrapping.
  const std::size_t running = m_lstHandling.size();
  const std::size_t free = running < static_cast<std::size_t>(m_iMaxHandlingNum)
                               ? static_cast<std::size_t>(m_iMaxHandlingNum) - running
                               : 0;
  const std::size_t n = std::min(m_lstWaiting.size(), free);
  // The queue is tested again on each pass because a callback during Start() may have emptied it
  // through Cleanup().
  for (std::size_t k = 0; k < n && !m_lstWaiting.empty(); ++k) {
    std::shared_ptr<IDownloadUnit> unit = std::move(m_lstWaiting.front());
    m_lstWaiting.pop_front();
    // Listed before Start(), so a Cleanup() made during the start also ends this unit.
    m_lstHandling.push_back(unit);
    unit->Start();
  }
}

void ALDownload::Cleanup() {
  // Taken out of the member first: callbacks may change the member list while this loop runs, and
  // a nested Cleanup() finds none of these units to end again.
  std::vector<std::shared_ptr<IDownloadUnit>> running = std::move(m_lstHandling);
  m_lstHandling.clear();
  std::exception_ptr firstError;
  for (auto& unit : running) {
    try {
      unit->End();
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
    }
  }
  // Emptied after the End() calls, so downloads queued by their callbacks are dropped as well.
  m_lstWaiting.clear();
  m_lstHandling.clear();
  // Only the first error is kept, and it is raised once both lists are empty.
  if (firstError) std::rethrow_exception(firstError);
}

}  // namespace hybrid
