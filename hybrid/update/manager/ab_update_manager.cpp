/*
 * Drives downloads, update tasks and the unpacking of the packaged archive from the component's
 * frame. The unpack is a chain: TryUnCompression reads the packaged version text, a newer version
 * and enough free space lead to the Java copy, and the copy's last message starts the Extract
 * coroutine. Init has to run before a resource update, because both update starts pick versions
 * from the list and remote version it stores. Two counters guard work that spans callbacks and
 * frames: m_nClears tells the walk in Update() that its tasks are gone, and m_nUnpackRun shows an
 * older read or unpack that a newer one replaced it.
 */
#include "hybrid/update/manager/ab_update_manager.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <span>
#include <system_error>
#include <utility>

#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "hybrid/channel/sdk/common_sdk.h"
#include "hybrid/channel/sdk/native_tools_split.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_composite_format.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/foundation/text_number_format.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_split.h"
#include "hybrid/foundation/text_trim.h"
#include "hybrid/foundation/utils/version_max.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "hybrid/update/batch/al_update_batch.h"
#include "hybrid/update/batch/al_update_batch_zip.h"
#include "hybrid/update/batch/al_update_utils.h"
#include "hybrid/update/batch/written_files_sync.h"
#include "hybrid/update/download/single_uwr_download_unit.h"
#include "hybrid/update/manager/stream_version.h"
#include "hybrid/startup/hotcode/startup_service_links.h"
#include "hybrid/update/manager/archive_reader.h"
#include "hybrid/update/paths/cres_path.h"

namespace hybrid {

namespace {

// Extract compares its archive path with GetLocalZipPath() and joins folders with '/', so paths
// have to be in one spelling before they meet.
std::string Slashed(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// The error of an update with no version step to fetch: static string 27,
// never empty (an empty error reads as success).
std::string NothingToUpdateText() {
  std::string text = CTBLInfo_BaseStatic::Inst()->GetString(27);
  return text.empty() ? std::string("No resource version to update to") : text;
}

std::string Seconds(double seconds) { return ToInvariantString(seconds, "0.00"); }

// Files unpacked between two flush hand-overs: large enough that the worker
// flushes many files at once, small enough that flushing follows closely.
constexpr std::size_t kFlushBatchFiles = 64;

}  // namespace

ABUpdateManager::ABUpdateManager() = default;
ABUpdateManager::~ABUpdateManager() = default;

void ABUpdateManager::Awake() {
  StoreSelf(this);
  // The link holds a function that looks up Inst() on each call, not a captured pointer, so it
  // follows whichever manager is registered at that moment.
  ChannelUpdateManagerLink::Set([]() -> IChannelUpdateManager* { return Inst(); });
  LinkStartupServices();
  OnMessage("CopyFileProgress", [this](const std::string& text) { CopyFileProgress(text); });
}

void ABUpdateManager::OnDestroy() {
  Clear();
  // A second manager that goes away while another one is registered must leave that registration
  // alone.
  if (Inst() == this || Inst() == nullptr) Destroy();
}

// --- Versions ----------------------------------------------------------------

bool ABUpdateManager::Init(std::string_view versionListText, std::string_view remoteVersion) {
  m_arrVersionList = ALUpdateUtils::ParseVersionList(versionListText);
  // The list is already replaced here, so a failed Init leaves it empty while the remote and local
  // versions keep their former values.
  if (m_arrVersionList.empty()) {
    TCFC::TERRO("▲▲▲ Update Init Error");
    return false;
  }
  m_szRemoteResVer = std::string(remoteVersion);
  ParseLocalVersion();
  return true;
}

void ABUpdateManager::ParseLocalVersion() {
  m_szLocalResVer = CFileMiddle::ParseLocalVer(CResPath::GetLocalPath(CResPath::m_szLocalVersionFile));
  TCFC::TDEBUG("ResVersion:" + m_szLocalResVer);
}

// Writes the file only. m_szLocalResVer keeps its old value until ParseLocalVersion() reads the
// file again or the static setter changes it.
void ABUpdateManager::SaveLocalVersion(std::string_view version) {
  CFileMiddle::SaveLocalVer(CResPath::GetLocalPath(CResPath::m_szLocalVersionFile), version);
}

// VersionMax(a, b) holds when b is the newer version, so the order of the arguments matters: local
// first asks whether the remote version is ahead.
bool ABUpdateManager::IsNeedUpdateRes() const { return ALCommonUtility::VersionMax(m_szLocalResVer, m_szRemoteResVer); }

std::int64_t ABUpdateManager::GetUpdateResFileSizeTotal() const {
  return ALUpdateUtils::GetUpdateVersionSizeTotal(m_arrVersionList, m_szLocalResVer, m_szRemoteResVer);
}

std::string ABUpdateManager::GetUpdateResFileSize() const {
  return ALUpdateUtils::TransSize(GetUpdateResFileSizeTotal());
}

std::string ABUpdateManager::GetZipSize() const {
  return ALUpdateUtils::ParseNeedUpdateVersionZipSizeOne(m_arrVersionList, m_szLocalResVer, m_szRemoteResVer);
}

// The static accessors work without a manager: the getters then answer "0.0.0" and the setter does
// nothing. The setter changes the value in memory, not the version file.
std::string ABUpdateManager::_LocalResVersion() { return Inst() ? Inst()->m_szLocalResVer : "0.0.0"; }
void ABUpdateManager::_LocalResVersion(std::string version) {
  if (Inst()) Inst()->m_szLocalResVer = std::move(version);
}
std::string ABUpdateManager::_RemoteResVersion() { return Inst() ? Inst()->m_szRemoteResVer : "0.0.0"; }

// --- The frame ----------------------------------------------------------------

void ABUpdateManager::Update() {
  m_Download.Update();

  // Callbacks run inside this walk may call Clear(), which destroys the listed tasks. A changed
  // count means that the iterator and the task reference are no longer valid, so the walk returns
  // without touching them.
  const std::uint64_t clears = m_nClears;
  for (auto it = m_lstUpdateTask.begin(); it != m_lstUpdateTask.end();) {
    ALUpdateTask& task = **it;
    // Runs before the completion check, so a task that has just finished still gets a last
    // progress call ahead of its completed call.
    task.CallProgress();
    if (clears != m_nClears) return;
    if (!task.IsCompleted()) {
      task.Update();
      ++it;
      continue;
    }
    // Taken out of the list before its callback runs: a Clear() in the callback then cannot
    // destroy the task being called, and a callback that starts another task only appends to the
    // list, which leaves the iterator valid.
    std::unique_ptr<ALUpdateTask> done = std::move(*it);
    it = m_lstUpdateTask.erase(it);
    // Recorded before the completed callback, so a callback that reads the version file finds the
    // new version. Archive tasks carry no m_ResVer and are not recorded here.
    if (!done->HasError() && done->m_ResVer && !done->m_ResVer->empty()) SaveLocalVersion(*done->m_ResVer);
    done->CallCompleted();
    done->Cleanup();
    // A callback that cleared the manager took the list with it.
    if (clears != m_nClears) return;
  }

  // The clock starts with the copy itself, so a Java side that sends nothing at all is caught too.
  // With the last message at 100.0 s, 160.0 s still passes and 160.5 s fails; FailUnpack then
  // clears m_bWaitingCopy, which keeps the next frame from reporting it again.
  if (m_bWaitingCopy && host::Time::realtimeOrZero() - m_fLastCopyMessage > kCopyStallSeconds)
    FailUnpack(kProgressCopyFailed, "the Java side sent no copy progress for " +
                                        ToInvariantString(kCopyStallSeconds) + " seconds");
}

// --- Resource updates ---------------------------------------------------------

void ABUpdateManager::StartUpdateRes(OnUpdateTask_Progress fnProgress, OnUpdateTask_Completed fnCompleted) {
  m_fnUpdateResProgress = fnProgress;
  m_fnUpdateResCompleted = fnCompleted;
  auto task = std::make_unique<ALUpdateTask>(fnProgress, fnCompleted, std::any());
  // One task covers all missing versions, so the version recorded at its end is the remote one and
  // not each step.
  task->m_ResVer = m_szRemoteResVer;
  const std::vector<std::string> versions =
      ALUpdateUtils::ParseNeedUpdateVersion(m_arrVersionList, m_szLocalResVer, m_szRemoteResVer);
  if (versions.empty()) {
    // The callback runs inside this call, before it returns, and no task is added to the list.
    if (fnCompleted) fnCompleted(NothingToUpdateText(), std::any());
    return;
  }
  auto batch = std::make_unique<ALUpdateBatch>();
  batch->AddUpdateVersions(versions);
  task->AddUpdateBatch(std::move(batch));
  task->Start();
  m_lstUpdateTask.push_back(std::move(task));
}

void ABUpdateManager::StartUpdateResZip(OnUpdateTask_Progress fnProgress, OnUpdateTask_Completed fnCompleted) {
  m_fnUpdateResProgress = fnProgress;
  m_fnUpdateResCompleted = fnCompleted;
  const std::vector<std::string> lines =
      ALUpdateUtils::ParseNeedUpdateVersionOne(m_arrVersionList, m_szLocalResVer, m_szRemoteResVer);
  TCK::CHECK(lines.size() <= 1, "at most one version line is taken at a time");
  if (lines.empty()) {
    if (fnCompleted) fnCompleted(NothingToUpdateText(), std::any());
    return;
  }
  // A line such as "1.0.3|2048" gives version 1.0.3 and size 2048. A size that is absent or does
  // not parse as a 32-bit number becomes 0, and the download still starts.
  const std::vector<std::string> pieces = Split(lines[0], U'|');
  const std::string version = pieces[0];
  const std::int32_t size = pieces.size() > 1 ? TryParseInt32(pieces[1]).value_or(0) : 0;
  auto batch = std::make_unique<ALUpdateBatchZip>();
  batch->AddUpdateVersion(version, size);
  auto task = std::make_unique<ALUpdateTask>(fnProgress, fnCompleted, std::any(version));
  // With no version here Update() records none: the archive still has to be unpacked, and its
  // caller writes the version after the final 1 of UnCompressFileProgress. The version travels as
  // the task's user value instead.
  task->m_ResVer = std::nullopt;
  task->AddUpdateBatch(std::move(batch));
  task->Start();
  m_lstUpdateTask.push_back(std::move(task));
}

// --- Application package --------------------------------------------------------

void ABUpdateManager::StartUpdateApp(const std::string& szRemotePath, const std::string& szLocalPath,
                                     OnDownload_ProgressEx fnProgress, OnSingleDownload_WriteCompleted fnCompleted,
                                     OnDownload_Error fnError) {
  TCFC::TDEBUG(StringFormat("##StartUpdateApp szRemotePath = {0},szLocalPath = {1}", szRemotePath, szLocalPath));
  m_Download.DownLoadByWebRequest(szRemotePath, szLocalPath, std::move(fnProgress), std::move(fnCompleted),
                                  std::move(fnError), std::any());
}

void ABUpdateManager::StartUpdateApp(const std::string& szRemotePath, const std::string& szLocalPath,
                                     AppDownloadCallbacks callbacks) {
  OnDownload_Error onError;
  // Wrapped only when set. A lambda around an empty function would look like a valid handler and
  // throw std::bad_function_call when called. The std::any holds the shared pointer, so the unit
  // lives as long as the receiver keeps it.
  if (callbacks.error)
    onError = [error = std::move(callbacks.error)](const std::shared_ptr<SingleUWRDownloadUnit>& unit) {
      error(std::any(unit));
    };
  StartUpdateApp(szRemotePath, szLocalPath, std::move(callbacks.progress), std::move(callbacks.completed),
                 std::move(onError));
}

// --- Packaged archive ---------------------------------------------------------------

void ABUpdateManager::TryUnCompression(OnDownload_Progress dgProgress) {
  m_dgUnCompressionProgress = std::move(dgProgress);
  ParseLocalVersion();
  // A new number makes the answer to an earlier read return unheard, and stops an Extract still
  // running at its next check of the number.
  const std::uint64_t run = ++m_nUnpackRun;
  m_Download.Download(Slashed(CResPath::GetStream_LocalVersion()), nullptr,
                      [this, run](const std::string&, const DownloadBytes* bytes, const std::optional<std::string>& error,
                                  const std::any&) {
                        if (run != m_nUnpackRun) return;
                        OnLoadStreamAssetVerComplete(error ? nullptr : bytes);
                      },
                      std::any());
}

void ABUpdateManager::OnLoadStreamAssetVerComplete(const DownloadBytes* bytes) {
  // A package without a readable version text has nothing to unpack, so the caller gets the same 1
  // as after a finished unpack and start-up goes on.
  if (bytes == nullptr) {
    ReportUnpack(1.0f);
    return;
  }
  std::string text = DecodeTextWithByteOrderMark(*bytes, TextEncoding::Utf16LE);
  TCFC::TDEBUG("##OnLoadStreamAssetVerComplete szData = " + text);
  const std::optional<StreamVersionInfo> packaged = ParseStreamVersionText(text);
  if (!packaged) {
    // Read as a failed read: the package carries nothing this layer can use.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    TCFC::TERRO("StreamVersion.txt cannot be read: \"" + text + "\"");
    ReportUnpack(1.0f);
    return;
  }
  // Kept even when no unpack follows, because SaveStreamVersionToLocal() reads the version later.
  // The file count becomes the measure of progress in Extract.
  m_szStreamAssetVer = packaged->version;
  m_nUnCompressFileCount = packaged->files;
  m_nZipFileLength = packaged->bytes;
  TCFC::TDEBUG(StringFormat("szStreamAssetVer = {0},m_szLocalResVer = {1},", m_szStreamAssetVer, m_szLocalResVer));

  if (!ALCommonUtility::VersionMax(m_szLocalResVer, m_szStreamAssetVer)) {
    TCFC::TDEBUG("不用解压");
    ReportUnpack(1.0f);
    return;
  }
  // The copied archive stays on the device until its files are unpacked, so both need room. The
  // division comes first and drops a part below 1 KiB: 10,486,000 bytes give 10240 KiB, doubled to
  // 20480 KiB needed.
  const std::int64_t needKiB = m_nZipFileLength / 1024 * 2;
  const std::int64_t freeKiB = CommonSDK::GetSdCardFreeSize();
  if (freeKiB < needKiB) {
    FailUnpack(kProgressNoSpace, "too little free storage for the packaged archive: " + std::to_string(freeKiB) +
                                     " KiB free, " + std::to_string(needKiB) + " KiB needed");
    return;
  }
  CopyAndUnpackPackagedArchive();
}

void ABUpdateManager::CopyAndUnpackPackagedArchive() {
  TCFC::TDEBUG("开始拷贝");
  const std::string localZip = Slashed(CResPath::GetLocalZipPath());
  // A copy left by a run that stopped half-way must not be there when the new one is written.
  if (XTFile::ExistFile(localZip)) XTFile::DeleteFile(localZip);
  TCFC::LOG(StringFormat("##szStreamAssetZipPath = {0}    szLocalZipPath = {1}",
                         Slashed(CResPath::StreamAssetZipPath()), localZip));
  m_tm.Reset();
  // Set before the Java call, because CopyFileProgress drops messages while this flag is false,
  // and the stall check in Update() must count from now and not from an earlier copy.
  m_bWaitingCopy = true;
  m_fLastCopyMessage = host::Time::realtimeOrZero();
  try {
    NativeToolsSplit::GetJO().Call("CopyAssets", std::string(kPackagedArchiveName), localZip, gameObject()->Name());
  } catch (const std::exception& e) {
    // Also clears m_bWaitingCopy, so the stall check does not report the same copy a second time.
    FailUnpack(kProgressCopyFailed, std::string("the Java side cannot copy the packaged archive: ") + e.what());
  }
}

void ABUpdateManager::CopyFileProgress(const std::string& text) {
  // Messages that arrive after the end or failure of the copy are dropped; a repeated final
  // message cannot start a second unpack.
  if (!m_bWaitingCopy) return;
  // Restarted by any message, even one that does not parse below: it still shows that the Java
  // side is alive.
  m_fLastCopyMessage = host::Time::realtimeOrZero();
  const std::optional<float> progress = TryParseFloat(Trim(text));
  // NaN has to be caught here. Both comparisons below are false for it, so it would pass as a
  // finished copy.
  if (!progress || std::isnan(*progress)) {
    TCFC::TWARNING("CopyFileProgress: not a progress: \"" + text + "\"");
    return;
  }
  if (*progress < 0.0f) {
    FailUnpack(kProgressCopyFailed, "the Java side could not copy the packaged archive (" + text + ")");
    return;
  }
  // Values from 0 up to 1, such as 0.5, only restart the stall clock; the caller's progress starts
  // with the unpack.
  if (*progress < 1.0f) return;
  m_bWaitingCopy = false;
  OnPackagedArchiveCopied();
}

void ABUpdateManager::OnPackagedArchiveCopied() {
  XTFile::Log("拷贝ZIP完成，耗时: " + Seconds(m_tm.Seconds()) + "秒");
  const std::string tree = CResPath::GetLocalPath("");
  // Removes the whole resource folder so that no file of an older version survives beside the new
  // ones. The copied archive must lie outside this folder, since it is opened only afterwards.
  if (XTFile::ExistDirectory(tree)) XTFile::DeleteDirectory(tree, true);
  StartCoroutine(Extract(Slashed(CResPath::GetLocalZipPath()), CResPath::GetLocalRoot(), kExtractBufferSize));
}

void ABUpdateManager::SaveStreamVersionToLocal() {
  // Without a packaged version read in this session there is nothing to record, and a known local
  // version must not be overwritten by "0.0.0".
  if (m_szStreamAssetVer.empty() || m_szStreamAssetVer == "0.0.0") return;
  if (ALCommonUtility::VersionMax(m_szStreamAssetVer, m_szLocalResVer)) return;  // local is newer
  SaveLocalVersion(m_szStreamAssetVer);
}

void ABUpdateManager::UnCompressFileProgress(const std::string& szZipPath, OnDownload_Progress dgProgress) {
  m_dgUnCompressionProgress = std::move(dgProgress);
  // Zero makes Extract measure progress in bytes, since no file count is announced for this
  // archive. A count left from the packaged archive would give wrong ratios.
  m_nUnCompressFileCount = 0;
  ++m_nUnpackRun;
  StartCoroutine(Extract(szZipPath, CResPath::GetLocalPath(""), kExtractBufferSize));
}

// --- Unpacking ------------------------------------------------------------------

void ABUpdateManager::ReportUnpack(float progress) {
  if (m_dgUnCompressionProgress) m_dgUnCompressionProgress(progress);
}

// Both flags are cleared before the report, so the callback already sees IsUnpacking() as false
// and may start a new attempt. Extract returns right after this call and leaves that attempt's
// state alone.
void ABUpdateManager::FailUnpack(float code, const std::string& why) {
  m_bWaitingCopy = false;
  m_bUnpacking = false;
  TCFC::TERRO("Unpack failed: " + why);
  ReportUnpack(code);
}

// A folder's time is logged when the first file of another folder comes. For "ui/a.ab", "ui/b.ab",
// "map/c.ab" the third call logs "ui" and restarts the clock. Extract logs the last folder itself.
// The separate flag is needed because an empty folder name is valid for files at the root.
void ABUpdateManager::RecordTimes(const std::string& entryName) {
  const std::size_t slash = entryName.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : entryName.substr(0, slash);
  if (!m_bRecordStarted) {
    m_bRecordStarted = true;
    m_szRecordDir = folder;
    m_tii.Reset();
    return;
  }
  if (folder == m_szRecordDir) return;
  XTFile::Log(StringFormat("解压:{0}  耗时:{1}秒", m_szRecordDir, Seconds(m_tii.Seconds())));
  m_szRecordDir = folder;
  m_tii.Reset();
}

// The paths are taken by value because the coroutine outlives the call that starts it; references
// to the caller's strings would dangle after the first yield.
host::Routine ABUpdateManager::Extract(std::string zipPath, std::string targetFolder, int bufferSize) {
  const std::uint64_t run = m_nUnpackRun;
  targetFolder = Slashed(std::move(targetFolder));
  if (targetFolder.empty() || targetFolder.back() != '/') targetFolder += '/';
  m_fPerOverPencent = 0.0f;
  m_bUnpacking = true;
  m_bRecordStarted = false;
  std::error_code ec;
  // The error is not checked here: if the folder is missing, the reader fails on the first file or
  // folder it creates and reports the reason.
  std::filesystem::create_directories(targetFolder, ec);
  // At least one byte, because a read into an empty buffer returns 0, which the reader takes for
  // the end of the entry.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max(bufferSize, 1)));

  ArchiveReader reader;
  if (!reader.Open(zipPath, targetFolder)) {
    FailUnpack(kProgressUnpackFailed, reader.Error());
    co_return;
  }
  const std::int64_t byteTotal = m_nUnCompressFileCount == 0 ? reader.TotalUncompressedSize() : 0;
  // The routine's own: a later unpack that replaces this one cannot take it
  // away, and it waits for its flush under way when the routine goes.
  WrittenFilesSync sync;
  std::set<std::string> folders;  // every folder below the target that holds a file
  std::int64_t files = 0;
  std::int64_t bytesRead = 0;
  std::size_t sinceFlush = 0;
  float ratio = 0.0f;
  bool reached = false;

  for (;;) {
    const ArchiveReader::Step step = reader.Next(buffer, bytesRead);
    if (run != m_nUnpackRun) co_return;
    if (step == ArchiveReader::Step::Failed) {
      sync.Clear();
      FailUnpack(kProgressUnpackFailed, reader.Error());
      co_return;
    }
    if (step == ArchiveReader::Step::End) break;
    // Folder entries and refused entries both come back as Folder; they count as no file and are
    // not noted for flushing.
    if (step == ArchiveReader::Step::Folder) continue;

    ++files;
    RecordTimes(reader.LastName());
    sync.Note(reader.LastPath());
    // Collects each parent folder: "a/b/c.ab" adds the target's "a" and "a/b". The set keeps one
    // copy however many files share a folder.
    for (std::size_t at = reader.LastName().find('/'); at != std::string::npos;
         at = reader.LastName().find('/', at + 1))
      folders.insert(targetFolder + reader.LastName().substr(0, at));
    // While a flush is under way the count keeps growing, so the next hand-over may hold more than
    // 64 files.
    if (++sinceFlush >= kFlushBatchFiles && !sync.InFlight()) {
      sync.Start();
      sinceFlush = 0;
    }
    if (auto flushed = sync.Collect(); flushed && flushed->error) {
      FailUnpack(kProgressUnpackFailed, "unpacked files cannot be flushed: " + *flushed->error);
      co_return;
    }

    // With an announced count, 250 of 1000 files give 0.25; otherwise 3 MiB of 12 MiB give 0.25.
    if (m_nUnCompressFileCount != 0)
      ratio = static_cast<float>(static_cast<double>(files) / m_nUnCompressFileCount);
    else
      ratio = byteTotal > 0 ? static_cast<float>(static_cast<double>(bytesRead) / static_cast<double>(byteTotal)) : 1.0f;
    if (ratio >= 1.0f) {
      reached = true;
      break;
    }
    // With 100 files the 10th reports 0.1 and moves the mark to 0.2, so the next report comes at
    // about 0.3, near the 30th file.
    if (ratio >= m_fPerOverPencent + 0.1f) {
      ReportUnpack(ratio);
      m_fPerOverPencent = ratio + 0.1f;
      co_yield nullptr;
      // Another unpack may have started during the yield. It now owns the flags and the callback,
      // so this one leaves without a report.
      if (run != m_nUnpackRun) co_return;
    }
  }
  reader.Close();
  if (!reached)
    TCFC::TWARNING("Unpack: the archive " + zipPath + " ended after " + std::to_string(files) + " files" +
                   (m_nUnCompressFileCount != 0 ? " of the " + std::to_string(m_nUnCompressFileCount) + " announced"
                                                : std::string()) +
                   "; the unpack ends here");
  if (m_bRecordStarted)
    XTFile::Log(StringFormat("解压:{0}  耗时:{1}秒", m_szRecordDir, Seconds(m_tii.Seconds())));

  // The folders made for the files, and the target itself, are flushed with
  // the last files: their entries make the files reachable.
  for (const std::string& folder : folders) sync.Note(folder);
  // Written without the closing slash, as the folders above are: "/data/res/" becomes "/data/res".
  // A lone "/" stays.
  sync.Note(targetFolder.size() > 1 && targetFolder.back() == '/' ? targetFolder.substr(0, targetFolder.size() - 1)
                                                                   : targetFolder);
  // Each round hands over what is noted so far. A finished flush is followed at once by a check
  // for more work, and a frame is yielded only while one is still running.
  while (sync.Pending()) {
    if (!sync.InFlight()) sync.Start();
    if (auto flushed = sync.Collect()) {
      if (flushed->error) {
        FailUnpack(kProgressUnpackFailed, "unpacked files cannot be flushed: " + *flushed->error);
        co_return;
      }
      continue;
    }
    co_yield nullptr;
    // Leaving here also keeps the archive in place, which a newer run may be reading.
    if (run != m_nUnpackRun) co_return;
  }
  // The copy of the packaged archive has served its purpose: it does not
  // keep the package's resources a second time in the persistent folder
  // (the next first start copies it again). A per-version archive is its
  // caller's to remove.
  if (zipPath == Slashed(CResPath::GetLocalZipPath())) {
    std::error_code removeError;
    std::filesystem::remove(zipPath, removeError);
    // Only a warning, since the files are already flushed; the next copy deletes a leftover
    // archive before it starts.
    if (removeError) TCFC::TWARNING("Unpack: cannot remove " + zipPath + ": " + removeError.message());
  }
  // Cleared before the final report, so a callback that starts the next archive finds no unpack
  // under way and its flag is not reset afterwards.
  m_bUnpacking = false;
  ReportUnpack(1.0f);
}

// --- Packaged hot-code files --------------------------------------------------------

void ABUpdateManager::LoadHybridForStream(const std::string& path, OnLoadHybridBytes callback) {
  // Each read answers its own caller: a second read started before the
  // first one ends must not take the first one's receiver.
  m_Download.Download(path, nullptr,
                      [callback = std::move(callback)](const std::string& url, const DownloadBytes* bytes,
                                                       const std::optional<std::string>& error, const std::any&) {
                        if (callback) callback(url, error ? nullptr : bytes);
                      },
                      std::any());
}

void ABUpdateManager::LoadHybridForStreamAOT(const std::string& path, OnLoadHybridBytes callback) {
  // Copied before the move below, which leaves the parameter without a usable value.
  dgOnCompleteHybridForStreamAOT = callback;
  LoadHybridForStream(path, std::move(callback));
}

void ABUpdateManager::LoadHybridForStreamHOT(const std::string& path, OnLoadHybridBytes callback) {
  dgOnCompleteHybridForStreamHOT = callback;
  LoadHybridForStream(path, std::move(callback));
}

void ABUpdateManager::Clear() {
  // Counted up before the tasks go, so that a walk in Update() that led here stops. The version
  // list and the local version stay, but the remote version is reset, so Init has to run again
  // before the next resource update.
  ++m_nClears;
  m_szRemoteResVer = "0.0.0";
  m_Download.Cleanup();
  for (auto& task : m_lstUpdateTask) task->Cleanup();
  m_lstUpdateTask.clear();
}

}  // namespace hybrid
