/*
 * Downloads and applies a series of update versions as one merged plan, and can resume after an
 * interruption. Start fetches the digest lists and then the update lists, merges the latter into
 * dicMerge, drops what the history file shows as finished, carries out deletions and queues the
 * remaining files. Update, called repeatedly, drives the downloads and has written files flushed;
 * a downloaded file enters the history after its flush. Versions have to be added before Start,
 * and Cleanup ends the run. Once an error is set, IsFinished is true.
 */
#include "hybrid/update/batch/al_update_batch.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "host/core/engine.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/text_composite_format.h"
#include "hybrid/foundation/text_number_format.h"
#include "hybrid/update/batch/al_update_utils.h"
#include "hybrid/foundation/utils/version_max.h"
#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/path_join.h"

namespace hybrid {

namespace {

// An empty error string counts as success, just like a missing one.
bool IsError(const std::optional<std::string>& error) { return error && !error->empty(); }

// The pointer form of any_cast gives null for an empty parameter or another type, where the value
// form would throw.
const std::string* PathParam(const std::any& param) { return std::any_cast<std::string>(&param); }

// "a/b/c.bin" gives "c.bin"; a text without a slash comes back whole.
std::string FileNameOf(const std::string& url) {
  const std::size_t slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

}  // namespace

// Without an engine time stands at 0, so the timed decisions built on it see no time pass.
double ALUpdateBatch::Now() {
  host::Engine* engine = host::Engine::CurrentOrNull();
  return engine ? engine->time().realtimeSinceStartup : 0.0;
}

void ALUpdateBatch::AddUpdateVersions(const std::vector<std::string>& versions) {
  for (const std::string& version : versions) {
    m_lstUpdateVersion.push_back(version);
    if (ALCommonUtility::VersionMax(m_szMaxVersion, version)) m_szMaxVersion = version;
  }
}

void ALUpdateBatch::AddUpdateVersion(std::string version, std::int64_t size) {
  // Taken without a comparison, unlike in AddUpdateVersions, so the version added last becomes the
  // one the history is matched against.
  m_szMaxVersion = version;
  m_lstUpdateVersion.push_back(std::move(version));
  m_lstUpdateSize.push_back(size);
}

void ALUpdateBatch::Start() {
  // One unit stands for the list stage itself. It keeps IsFinished false until
  // OnUpdateListsCompleted has queued the files: with three downloads the total becomes 4 and the
  // count starts at 1.
  m_iUpdateTotal = 1;
  m_iUpdateCount = 0;
  FetchDigestLists([this] { FetchUpdateLists(); });
}

// Asks for one digest list per distinct version and runs the continuation after the last answer,
// provided no error is set. After an error the continuation does not run, and the batch ends
// through HasError.
void ALUpdateBatch::FetchDigestLists(std::function<void()> then) {
  m_dicDigests.clear();
  std::vector<std::string> versions;
  for (const std::string& version : m_lstUpdateVersion)
    if (std::find(versions.begin(), versions.end(), version) == versions.end()) versions.push_back(version);
  // Set to the full number before the first request, so an answer that arrives during the loop
  // cannot bring it to zero early.
  m_nDigestListsPending = versions.size();
  if (versions.empty()) {
    then();
    return;
  }
  // Shared, because each callback holds a copy and whichever answers last makes the call.
  auto next = std::make_shared<std::function<void()>>(std::move(then));
  for (const std::string& version : versions) {
    m_Download.DownloadOptional(
        DigestList::RemoteUrl(version),
        [this, version, next](const std::string& url, const DownloadBytes* bytes,
                              const std::optional<std::string>& error, const std::any&) {
          --m_nDigestListsPending;
          if (IsError(error)) {
            SetError(url, *error);
          } else if (!bytes) {
            TCFC::TINFO("#UpdateFiles# version " + version + " has no digest list: its files are not checked");
            // An empty entry records that the version was asked for and has no list, which
            // ExpectedSha256 turns into "no digest to check".
            m_dicDigests[version] = std::nullopt;
          } else {
            std::string why;
            std::optional<DigestList> list = DigestList::Parse(ALUpdateUtils::GetFileText(*bytes), &why);
            if (!list)
              SetError(url, why);
            else
              m_dicDigests[version] = std::move(list);
          }
          if (m_nDigestListsPending == 0 && !HasError()) (*next)();
        },
        std::any());
  }
}

// Two cases return nullopt and unlisted tells them apart: false means the version has no digest
// list and the file may be fetched unchecked; true means there is a list but the path is not in
// it, and the caller refuses the file.
std::optional<std::string> ALUpdateBatch::ExpectedSha256(const std::string& version, const std::string& path,
                                                         bool* unlisted) const {
  if (unlisted) *unlisted = false;
  const auto found = m_dicDigests.find(version);
  if (found == m_dicDigests.end() || !found->second) return std::nullopt;
  std::optional<std::string> digest = found->second->Find(path);
  if (!digest && unlisted) *unlisted = true;
  return digest;
}

void ALUpdateBatch::FetchUpdateLists() {
  std::vector<std::string> urls;
  urls.reserve(m_lstUpdateVersion.size());
  for (const std::string& version : m_lstUpdateVersion) urls.push_back(CResPath::GetUpdateList_RemoteUrl(version));
  m_Download.Download(
      std::move(urls), nullptr,
      [this](const std::vector<std::string>& lists, const std::vector<DownloadBytes>* bytes,
             const std::optional<std::string>& failedUrl, const std::optional<std::string>& error,
             const std::any&) { OnUpdateListsCompleted(lists, bytes, failedUrl, error); },
      std::any());
}

void ALUpdateBatch::OnUpdateListsCompleted(const std::vector<std::string>& urls,
                                           const std::vector<DownloadBytes>* bytes,
                                           const std::optional<std::string>& failedUrl,
                                           const std::optional<std::string>& error) {
  if (IsError(error) || !bytes) {
    SetError(failedUrl.value_or(std::string()), error.value_or(std::string(IDownloadUnit::kBreak)));
    return;
  }
  MergePlan plan;
  // The URLs were built from m_lstUpdateVersion in order, so index i pairs a list with its
  // version. The version list must therefore stay unchanged between Start and this callback.
  for (std::size_t i = 0; i < bytes->size() && i < m_lstUpdateVersion.size(); ++i) {
    const std::string text = ALUpdateUtils::GetFileText((*bytes)[i]);
    const std::string& source = i < urls.size() ? urls[i] : m_lstUpdateVersion[i];
    std::optional<std::string> unknownMode;
    std::vector<UpdateUnit> units = ALUpdateUtils::ParseUpdateFile(text, source, &unknownMode);
    // A mode this client does not know could be a deletion or a change it
    // would get wrong: nothing of the batch is applied.
    if (unknownMode) {
      SetError(source, *unknownMode);
      return;
    }
    ALUpdateUtils::Merge(plan, units, m_lstUpdateVersion[i]);
  }
  dicMerge = std::move(plan);
  m_llTotalSize = 0;

  // Has to run while dicMerge is still complete, because its entry count goes into the header of a
  // new history file and GetUpdateHistoryProgress divides by that number.
  if (!LoadHistory()) return;
  if (m_szHistoryVersion == m_szMaxVersion) {
    // LoadHistory keeps lines only from a history of this batch's version.
    for (const std::string& line : m_lstUpdateHistory) {
      const MergeUnit* entry = dicMerge.Find(line);
      if (!entry) continue;
      // A finished download raises both counters and both sizes, so progress resumes where it
      // stood: 3 of 10 equal files on record start the bar at 30 percent. Deletions are not part
      // of the counts.
      if (entry->m_eUpdateMode != EUpdateMode::eMode_Delete) {
        ++m_iUpdateTotal;
        ++m_iUpdateCount;
        m_llTotalSize += entry->m_iFileLength;
        m_iDownLoadTotal += entry->m_iFileLength;
      }
      // Keeps the loop below from fetching the file again, and makes a line that occurs twice
      // count once. The entry's length has to be read before this.
      dicMerge.Remove(line);
    }
    // Bytes finished by an earlier run are no part of this run's speed.
    m_iLastDownLoadLength = m_iDownLoadTotal;
  }

  for (const MergeUnit& entry : dicMerge.Entries()) {
    if (entry.m_eUpdateMode == EUpdateMode::eMode_Delete) {
      const std::string local = CResPath::GetLocalPath(entry.m_szPath);
      try {
        // A file that is already gone counts as deleted and is recorded too.
        if (XTFile::ExistFile(local)) XTFile::DeleteFile(local);
        AppendHistory(entry.m_szPath);
      } catch (const std::exception& e) {
        // Not recorded, so the next run tries again.
        TCFC::TWARNING(StringFormat("#UpdateFiles# cannot delete {0}: {1}", local, e.what()));
      }
      continue;
    }
    // Raised before the download is queued, so that its completion cannot bring the count up to
    // the total too soon.
    ++m_iUpdateTotal;
    m_llTotalSize += entry.m_iFileLength;
    const std::string url = CResPath::GetResources_RemoteUrl(PathJoin(entry.m_szVersion, entry.m_szPath));
    bool unlisted = false;
    std::optional<std::string> sha256 = ExpectedSha256(entry.m_szVersion, entry.m_szPath, &unlisted);
    if (unlisted) {
      // The version is checked, and this file cannot be: it is not fetched.
      SetError(url, "not in the digest list of " + entry.m_szVersion);
      continue;
    }
    // The path travels along as the parameter and comes back as the key into dicMerge and
    // m_dicCollectSize. The callbacks hold a bare this, so the batch must stay in place while
    // downloads can still report.
    m_Download.DownLoadEx(
        url,
        CResPath::GetLocalPath(entry.m_szPath),
        [this](float progress, const std::any& param) { OnDownloadProgress_UpdateFiles(progress, param); },
        [this](const std::string& url, const std::optional<std::string>& fileError, const std::any& param) {
          OnDownloadCompleted_UpdateFiles(url, fileError, param);
        },
        // A file of another length than its list gives is not the file the
        // list means (cut short, or the wrong one): it fails its download.
        std::any(entry.m_szPath), entry.m_iFileLength, std::move(sha256));
  }
  // Settles the unit reserved in Start, after the loop, so the count cannot reach the total while
  // files are still being queued. With nothing left to download this completes the batch.
  ++m_iUpdateCount;
}

// Leaves the history stream open for appending in one of three ways: a new file when there is none
// or it belongs to another version, a rewritten one when the old was cut short, or the old one
// continued. On failure it sets the error and returns false, which stops the caller before any
// file is touched.
bool ALUpdateBatch::LoadHistory() {
  const std::string path = GetUpdateHistoryPath();
  const std::string header = StringFormat("{0}:{1}", m_szMaxVersion, static_cast<std::uint64_t>(dicMerge.Count()));
  try {
    std::optional<UpdateHistoryFile::Content> content = UpdateHistoryFile::Read(path);
    if (!content) {
      m_szHistoryVersion = "0.0.0";
      m_lstUpdateHistory.clear();
      m_UpdateHistoryFileStream.Create(path, header);
      return true;
    }
    m_szHistoryVersion = content->version;
    m_lstUpdateHistory = std::move(content->lines);
    if (m_szHistoryVersion != m_szMaxVersion) {
      m_lstUpdateHistory.clear();
      m_UpdateHistoryFileStream.Create(path, header);
      return true;
    }
    if (content->cutShort) {
      // Written anew from the lines that could be read, so new entries do not follow a broken end.
      // The old header is kept, and with it the original entry count.
      m_UpdateHistoryFileStream.Create(path, content->header, m_lstUpdateHistory);
    } else {
      m_UpdateHistoryFileStream.OpenForAppend(path);
    }
    return true;
  } catch (const std::exception& e) {
    m_lstUpdateHistory.clear();
    SetError(path, e.what());
    return false;
  }
}

void ALUpdateBatch::AppendHistory(const std::string& path) {
  if (!m_UpdateHistoryFileStream.Append(path))
    TCFC::TWARNING("#UpdateHistory# cannot record finished entry " + path);
}

void ALUpdateBatch::OnDownloadProgress_UpdateFiles(float progress, const std::any& param) {
  const std::string* path = PathParam(param);
  if (!path) {
    TCFC::TERRO("#OnDownloadProgress_UpdateFiles#   null == _paramObj");
    return;
  }
  const MergeUnit* entry = dicMerge.Find(*path);
  if (!entry) {
    TCFC::TERRO("#OnDownloadProgress_UpdateFiles#   szPath = " + *path);
    return;
  }
  // An estimate of the bytes received so far: a file of 1000 bytes at 0.25 counts as 250. It is
  // replaced by the full length on completion.
  m_dicCollectSize[*path] = static_cast<std::int64_t>(static_cast<double>(entry->m_iFileLength) * progress);
  if (progress < 1.0f) TCFC::TDEBUG("Path = " + *path + " Progress = " + ToInvariantString(progress));
}

void ALUpdateBatch::OnDownloadCompleted_UpdateFiles(const std::string& url, const std::optional<std::string>& error,
                                                    const std::any& param) {
  const std::string* path = PathParam(param);
  // A failed file does not raise the count; the error itself ends the batch.
  if (IsError(error)) {
    SetError(url, *error);
  } else if (path) {
    // Recorded in the history once the file is on the device.
    NoteFileWritten(CResPath::GetLocalPath(*path), *path);
    ++m_iUpdateCount;
    if (const MergeUnit* entry = dicMerge.Find(*path)) m_iDownLoadTotal += entry->m_iFileLength;
    m_szLastDownLoadFile = FileNameOf(url);
  }
  // Dropped on success and failure alike. After a success the full length is already in
  // m_iDownLoadTotal, and leaving the estimate would count the file twice.
  if (path) m_dicCollectSize.erase(*path);
}

float ALUpdateBatch::GetProgress() {
  const std::int64_t total = GetTotalSize();
  // Avoids a division by zero before the plan is known; a batch made up of deletions stays at 0 as
  // well.
  if (total == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(GetDownLoadLength()) / static_cast<double>(total));
}

std::int64_t ALUpdateBatch::GetTotalSize() { return m_llTotalSize; }

std::optional<std::string> ALUpdateBatch::GetLastDownLoadFile() { return m_szLastDownLoadFile; }

// Full lengths of finished files, including those from an earlier run, plus the estimates for
// files still under way.
std::int64_t ALUpdateBatch::GetDownLoadLength() {
  std::int64_t length = m_iDownLoadTotal;
  for (const auto& [path, bytes] : m_dicCollectSize) length += bytes;
  return length;
}

void ALUpdateBatch::Update() {
  m_Download.Update();
  SyncWrittenFiles(false);
}

// Moves written files through the flush worker and into the history. With wait it first finishes a
// flush already running, then flushes what is left and blocks until that is done too.
void ALUpdateBatch::SyncWrittenFiles(bool wait) {
  // Whatever the worker has flushed goes on record now.
  if (std::optional<WrittenFilesSync::Result> done = wait ? m_WrittenFiles.Wait() : m_WrittenFiles.Collect())
    OnFilesFlushed(*done);
  if (!m_WrittenFiles.Pending()) return;
  const double now = Now();
  // Flushes are grouped by kSyncInterval, but an error or the last file makes one due at once,
  // since IsFinished waits for pending files.
  const bool due = wait || HasError() || m_iUpdateCount >= m_iUpdateTotal || now - m_fLastSyncTime >= kSyncInterval;
  if (!due || !m_WrittenFiles.Start()) return;
  // Moved on only when a flush has really started, so a refused start is tried again on the next
  // Update.
  m_fLastSyncTime = now;
  if (wait) {
    if (std::optional<WrittenFilesSync::Result> done = m_WrittenFiles.Wait()) OnFilesFlushed(*done);
  }
}

void ALUpdateBatch::OnFilesFlushed(const WrittenFilesSync::Result& result) {
  if (result.error) {
    TCFC::TWARNING(StringFormat("#UpdateFiles# {0}", *result.error));
    // Unrecorded, so the next run fetches these files again.
    SetError(CResPath::GetLocalPath(""), *result.error);
    return;
  }
  // The line follows the flush: written earlier, it could outlive a file lost in a crash, and the
  // next run would skip that file.
  for (const std::string& path : result.records) AppendHistory(path);
}

bool ALUpdateBatch::IsFinished() const {
  // Reaching the total is not enough: the last files may still await their flush and their history
  // lines.
  return HasError() || (m_iUpdateCount >= m_iUpdateTotal && !m_WrittenFiles.Pending());
}

void ALUpdateBatch::SetError(std::string_view url, std::string_view error) {
  // Keeps one message; a later error replaces the earlier one.
  m_szError = StringFormat("Url : {0} \n Error: {1}", url, error);
}

// Gives the bytes of files completed between two samples at least 5 seconds apart, and repeats
// that number until the next sample. With 8000 bytes at the last sample and 20000 now, the result
// is 12000. Files still under way are not included.
std::int64_t ALUpdateBatch::GetDownloadSpeed() {
  const double now = Now();
  if (!m_bSpeedSampled || now - m_fLastTime >= 5.0) {
    m_iSpeed = m_iDownLoadTotal - m_iLastDownLoadLength;
    m_iLastDownLoadLength = m_iDownLoadTotal;
    m_fLastTime = now;
    m_bSpeedSampled = true;
  }
  return m_iSpeed;
}

// The order matters: downloads end first, then the finished files are flushed and recorded while
// the history stream is open, then the stream is closed, because some platforms refuse to delete
// an open file. The counters are reset last, since they decide whether the history may go.
void ALUpdateBatch::Cleanup() {
  m_lstUpdateVersion.clear();
  m_lstUpdateSize.clear();
  m_Download.Cleanup();
  // Files finished before the end are kept for the next run.
  SyncWrittenFiles(true);
  m_UpdateHistoryFileStream.Close();
  // A batch that never started has finished nothing: its history stays.
  if (m_iUpdateTotal > 0 && m_iUpdateCount >= m_iUpdateTotal && !HasError()) DeleteUpdateHistory();
  m_iUpdateTotal = 0;
  m_iUpdateCount = 0;
  m_iDownLoadTotal = 0;
  m_llTotalSize = 0;
  m_iLastDownLoadLength = 0;
  m_dicCollectSize.clear();
  dicMerge.Clear();
}

std::string ALUpdateBatch::GetUpdateHistoryPath() {
  return PathJoin(CResPath::GetTempCache_LocalPath(), m_szHistoryFileName);
}

// Reads the history file without a running batch: 5 lines under a header of 20 entries give 0.25.
// A missing file or an unknown entry count gives 0, a plan of 0 entries gives 1, and surplus lines
// are capped at 1. The argument is ignored.
float ALUpdateBatch::GetUpdateHistoryProgress(std::string_view) {
  const std::optional<UpdateHistoryFile::Content> content = UpdateHistoryFile::Read(GetUpdateHistoryPath());
  if (!content || !content->entries) return 0.0f;
  if (*content->entries == 0) return 1.0f;
  const double finished = static_cast<double>(content->lines.size());
  return static_cast<float>(std::min(1.0, finished / static_cast<double>(*content->entries)));
}

void ALUpdateBatch::DeleteUpdateHistory() {
  try {
    XTFile::DeleteFile(GetUpdateHistoryPath());
  } catch (const std::exception& e) {
    TCFC::TWARNING(StringFormat("#UpdateHistory# cannot delete {0}: {1}", GetUpdateHistoryPath(), e.what()));
  }
}

}  // namespace hybrid
