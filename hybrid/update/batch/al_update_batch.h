// ALUpdateBatch: one file-by-file resource update over several versions.
// It fetches the versions' update lists, merges them into one plan (a file
// changed in three versions is fetched once, from the newest; a file added
// and later deleted is not touched), and downloads the plan into the local
// resource tree with its own scheduler, writing every finished entry to the
// history file so that an interrupted update resumes without fetching
// finished files again.
//
// Lifecycle (driven by ALUpdateTask for the update manager): add versions,
// Start() once, Update() every frame until IsFinished(), read progress and
// errors, Cleanup(). Work items: the list download counts as one, every file
// to fetch as one more; deletions are applied at once and count as none.
//
// Remote layout (CResPath, base address set beforehand):
//   update list   base "/ab_ad/Res/Version/" version ".txt"
//   file          base "/ab_ad/Res/" version "/" path
// Local files go to CResPath::GetLocalPath(path). Plan paths were checked by
// ALUpdateUtils::Merge: a path that would leave the local resource tree is
// never fetched nor deleted.
//
// History (UpdateHistoryFile): a history naming the batch's highest version
// is applied (its entries count as finished and leave the plan); one naming
// another version is restarted. It is deleted only when a batch ends with
// every work item finished and no error.
//
// Durability: downloaded files are put in place without a device flush each;
// a worker thread flushes the files written since the last time together
// (WrittenFilesSync: each file's data, then their folders; from
// kFileSystemFlushFiles files on their whole file system) and the batch
// appends their history lines when it reports back. Flushes start in
// Update() at most every kSyncInterval seconds of real time while files
// arrive and at once when the last file is in; the batch reports itself
// finished only when every file is flushed and recorded, and Cleanup()
// flushes and waits for the rest, so neither the history nor a local
// version recorded on the batch's completion ever names a file that a power
// loss could still take, and no frame waits for the device. A run stopped
// in between fetches the unrecorded files again. A failed flush is the
// batch's error; those files are not recorded.
//
// Integrity: before anything else the batch fetches the digest list of each
// of its versions ("Version/<v>.sha256", DigestList). A version whose list
// is there has every file it delivers checked against it (a file of
// another SHA-256 is a failed download: never put in place, retried,
// reported; a file the list does not name fails the same way); a 404 leaves
// the version unchecked; any other failure to fetch or read a list is the
// batch's error before any file is touched, never a reason to check less.
//
// Errors: a failed list or file download stores "Url : {0} \n Error: {1}"
// and the batch counts as finished; finished files stay on disk and in the
// history. Byte counts are 64-bit. Main thread; real time for the speed
// sampling is the current engine's Time::realtimeSinceStartup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hybrid/update/batch/merge_plan.h"
#include "hybrid/update/batch/update_history.h"
#include "hybrid/update/batch/written_files_sync.h"
#include "hybrid/update/download/al_download.h"
#include "hybrid/update/integrity/digest_list.h"

namespace hybrid {

class ALUpdateBatch {
 public:
  static constexpr std::string_view m_szHistoryFileName = "History.txt";

  ALUpdateBatch() { m_WrittenFiles.FlushFileSystemsFrom(kFileSystemFlushFiles); }
  // Running downloads are dropped without callbacks (ALDownload).
  virtual ~ALUpdateBatch() = default;
  // The scheduler's callbacks point at this batch.
  ALUpdateBatch(const ALUpdateBatch&) = delete;
  ALUpdateBatch& operator=(const ALUpdateBatch&) = delete;

  // Appends the versions; the highest version becomes the highest of them
  // and its old value.
  void AddUpdateVersions(const std::vector<std::string>& versions);
  // Appends one version with its archive size (zip mode); it becomes the
  // highest version.
  void AddUpdateVersion(std::string version, std::int64_t size);
  const std::string& GetMaxVersion() const { return m_szMaxVersion; }

  // Fetches every version's update list (one multi download), then plans
  // and queues the files.
  virtual void Start();
  // GetDownLoadLength() / GetTotalSize(), 0 while the total is 0.
  virtual float GetProgress();
  // Bytes of all files of the plan (finished ones from the history included).
  virtual std::int64_t GetTotalSize();
  // The file name of the last finished download; nullopt before the first.
  virtual std::optional<std::string> GetLastDownLoadFile();
  // Bytes of finished files plus the bytes received of files in progress.
  virtual std::int64_t GetDownLoadLength();

  // Drives the scheduler; call every frame.
  void Update();
  // Every work item finished, or an error.
  bool IsFinished() const;
  bool HasError() const { return m_szError.has_value(); }
  const std::optional<std::string>& GetError() const { return m_szError; }
  // Stores "Url : {url} \n Error: {error}" (the latest error wins).
  void SetError(std::string_view url, std::string_view error);
  // Bytes finished within the last sampling window of at least 5 seconds of
  // real time; the first call samples at once.
  std::int64_t GetDownloadSpeed();

  // Forgets the versions, ends the downloads (running ones report "Break"),
  // closes the history and deletes it when every work item finished without
  // error, resets the counters and drops the plan.
  void Cleanup();

  // The history file's progress: 0 without a file; else finished entries /
  // planned entries of its header (1 when the header plans none; 0 when the
  // header cannot be read). `name` is not used.
  // This departs on purpose from counting "the pieces of the file split at
  // "\n", less one": that count takes the empty piece after the last line
  // end for an entry (n finished entries would read as n + 1, and a history
  // of everything as more than whole). Only terminated entry lines count, a
  // history naming more entries than planned reads as 1, and an unreadable
  // entry count as 0 rather than an error.
  static float GetUpdateHistoryProgress(std::string_view name = {});
  static void DeleteUpdateHistory();
  // Where the history file lives.
  static std::string GetUpdateHistoryPath();

  // Observers for the progress display and tests.
  std::int32_t GetUpdateTotal() const { return m_iUpdateTotal; }
  std::int32_t GetUpdateCount() const { return m_iUpdateCount; }
  std::int64_t GetDownLoadTotal() const { return m_iDownLoadTotal; }
  const std::string& GetHistoryVersion() const { return m_szHistoryVersion; }
  const std::vector<std::string>& GetUpdateVersions() const { return m_lstUpdateVersion; }
  const MergePlan& GetPlan() const { return dicMerge; }
  ALDownload& GetDownload() { return m_Download; }

  // Seconds of real time between two flushes of the written files while
  // files still arrive.
  static constexpr double kSyncInterval = 1.0;
  // A flush of at least this many files flushes their file system whole
  // (WrittenFilesSync::FlushFileSystemsFrom): one journal commit instead
  // of one per file.
  static constexpr std::size_t kFileSystemFlushFiles = 32;

 protected:
  // Real time now (0 without an engine).
  static double Now();

  std::int32_t m_iUpdateTotal = 0;
  std::int32_t m_iUpdateCount = 0;
  std::int64_t m_iDownLoadTotal = 0;
  std::string m_szMaxVersion = "0.0.0";
  std::string m_szHistoryVersion = "0.0.0";
  std::vector<std::string> m_lstUpdateVersion;
  std::vector<std::string> m_lstUpdateHistory;
  std::vector<std::int64_t> m_lstUpdateSize;
  UpdateHistoryFile m_UpdateHistoryFileStream;
  ALDownload m_Download;
  std::optional<std::string> m_szError;
  std::int64_t m_llTotalSize = 0;
  double m_fLastTime = 0;
  bool m_bSpeedSampled = false;
  std::int64_t m_iLastDownLoadLength = 0;
  std::int64_t m_iSpeed = 0;
  std::optional<std::string> m_szLastDownLoadFile;
  MergePlan dicMerge;
  // Bytes received so far of files in progress, by path.
  std::unordered_map<std::string, std::int64_t> m_dicCollectSize;

  // Notes a file this batch has written and put in place; it is flushed
  // to the device before the batch reports itself finished.
  // `record` is the history line written once the file is on the device
  // (empty: none).
  void NoteFileWritten(const std::string& localPath, std::string record = {}) {
    m_WrittenFiles.Note(localPath, std::move(record));
  }

  // Fetches the digest list of every version of the batch; `then` runs when
  // all have arrived (or were found missing) and none failed. A failure is
  // the batch's error.
  void FetchDigestLists(std::function<void()> then);
  // The SHA-256 a file of a version must have: nullopt for a version
  // published unchecked; `unlisted` is set when the version has a list that
  // does not name the file.
  std::optional<std::string> ExpectedSha256(const std::string& version, const std::string& path,
                                            bool* unlisted) const;

  // The digest lists by version; nullopt: the server has none (unchecked).
  std::unordered_map<std::string, std::optional<DigestList>> m_dicDigests;
  std::size_t m_nDigestListsPending = 0;

 private:
  void FetchUpdateLists();
  void OnUpdateListsCompleted(const std::vector<std::string>& urls, const std::vector<DownloadBytes>* bytes,
                              const std::optional<std::string>& failedUrl, const std::optional<std::string>& error);
  // Reads or restarts the history; false (with the error set) when the
  // history cannot be written.
  bool LoadHistory();
  void AppendHistory(const std::string& path);
  // Records the files a finished flush has put on the device; starts the
  // next flush on the worker when files wait and the batch has finished or
  // failed or kSyncInterval has passed since the last one. With `wait`
  // (clean-up) it flushes everything noted and waits for it.
  void SyncWrittenFiles(bool wait);
  void OnFilesFlushed(const WrittenFilesSync::Result& result);

  WrittenFilesSync m_WrittenFiles;
  double m_fLastSyncTime = 0;
  void OnDownloadProgress_UpdateFiles(float progress, const std::any& param);
  void OnDownloadCompleted_UpdateFiles(const std::string& url, const std::optional<std::string>& error,
                                       const std::any& param);
};

}  // namespace hybrid
