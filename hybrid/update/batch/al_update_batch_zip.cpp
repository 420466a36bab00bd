/*
 * Downloads the archive of the batch's first version as its single work item. Start() builds the
 * URLs, resets the counters and vets the archive name; once the digest lists have arrived without
 * a failure, Fetch() clears the old local archive and hands the transfer to the inherited
 * scheduler, which Update() must keep driving. The two download callbacks feed the progress
 * getters and end the batch, either by counting the item or by storing an error.
 */
#include "hybrid/update/batch/al_update_batch_zip.h"

#include <exception>

#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_composite_format.h"
#include "hybrid/update/batch/update_path.h"
#include "hybrid/update/paths/cres_path.h"

namespace hybrid {

void ALUpdateBatchZip::Start() {
  m_lstUrl.clear();
  for (const std::string& version : m_lstUpdateVersion)
    m_lstUrl.push_back(CResPath::GetResources_RemoteUrl(version) + ".zip");
  m_iUpdateTotal = 1;
  m_iUpdateCount = 0;
  // Must come before the front() calls below, which are undefined on an empty list.
  TCK::CHECK(!m_lstUrl.empty(), "ALUpdateBatchZip has no version to fetch");
  const std::string archiveName = m_lstUpdateVersion.front() + ".zip";
  if (const std::optional<std::string> refusal = UpdatePathRefusal(archiveName)) {
    TCFC::TWARNING(StringFormat("#UpdateZip# refused archive name \"{0}\": {1}", archiveName, *refusal));
    SetError(m_lstUrl.front(), "refused archive name: " + *refusal);
    return;
  }
  // The archive is checked against the version's digest list when the
  // server has one.
  FetchDigestLists([this] { Fetch(); });
}

std::string ALUpdateBatchZip::GetLocalZipPath() const {
  return m_lstUpdateVersion.empty() ? std::string() : CResPath::GetLocalRoot(m_lstUpdateVersion.front()) + ".zip";
}

void ALUpdateBatchZip::Fetch() {
  TCK::CHECK(!m_lstUrl.empty() && m_nCurUpdateIdx >= 0 && static_cast<std::size_t>(m_nCurUpdateIdx) < m_lstUrl.size(),
             "ALUpdateBatchZip has no version to fetch");
  dicMerge.Clear();
  const std::string& url = m_lstUrl[static_cast<std::size_t>(m_nCurUpdateIdx)];
  const std::string archiveName = m_lstUpdateVersion.front() + ".zip";
  if (const std::optional<std::string> refusal = UpdatePathRefusal(archiveName)) {
    TCFC::TWARNING(StringFormat("#UpdateZip# refused archive name \"{0}\": {1}", archiveName, *refusal));
    SetError(url, "refused archive name: " + *refusal);
    return;
  }
  const std::string local = GetLocalZipPath();
  // A leftover archive that cannot be deleted ends the batch here with the exception's text,
  // before a download is started.
  try {
    if (XTFile::ExistFile(local)) XTFile::DeleteFile(local);
  } catch (const std::exception& e) {
    SetError(url, e.what());
    return;
  }
  bool unlisted = false;
  std::optional<std::string> sha256 = ExpectedSha256(m_lstUpdateVersion.front(), archiveName, &unlisted);
  // Only a version that has a digest list can get here; one without a list goes on with no
  // expected hash.
  if (unlisted) {
    SetError(url, archiveName + " is not in the digest list of " + m_lstUpdateVersion.front());
    return;
  }
  m_iDownLoadTotal = 0;
  m_Download.DownLoadEx(
      url, local,
      [this](float progress, const std::any&) {
        m_fPrecent = progress;
        const std::size_t index = static_cast<std::size_t>(m_nCurUpdateIdx);
        const std::int64_t size = index < m_lstUpdateSize.size() ? m_lstUpdateSize[index] : 0;
        // The received bytes are derived, not measured: progress 0.25 of an announced 4000000
        // bytes gives 1000000. Without an announced size the count stays 0.
        m_iDownLoadTotal = static_cast<std::int64_t>(static_cast<double>(progress) * static_cast<double>(size));
      },
      [this](const std::string& doneUrl, const std::optional<std::string>& error, const std::any&) {
        if (error && !error->empty()) {
          SetError(doneUrl, *error);
        } else {
          // No record is passed, so the archive is flushed to the device but leaves no history
          // line.
          NoteFileWritten(GetLocalZipPath());
          ++m_iUpdateCount;
        }
      },
      // The version list's size of the archive, when it gives one: an
      // archive of another length is cut short or another one.
      std::any(), ExpectedArchiveLength(), std::move(sha256));
}

std::optional<std::int64_t> ALUpdateBatchZip::ExpectedArchiveLength() const {
  const std::size_t index = static_cast<std::size_t>(m_nCurUpdateIdx);
  // A size of 0 or less means the length is unknown, so the download gets no length to compare
  // with.
  if (index >= m_lstUpdateSize.size() || m_lstUpdateSize[index] <= 0) return std::nullopt;
  return m_lstUpdateSize[index];
}

std::optional<std::string> ALUpdateBatchZip::GetLastDownLoadFile() {
  if (m_lstUpdateVersion.empty()) return std::nullopt;
  return m_lstUpdateVersion.front() + ".zip";
}

}  // namespace hybrid
