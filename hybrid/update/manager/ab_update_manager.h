// ABUpdateManager: the component that owns every resource and application
// transfer of the start-up layer.
//
// It knows the local resource version (LocalVersion.txt through the file
// middle layer), reads the version shipped in the package
// (StreamVersion.txt: "version:files[:bytes]", UTF-16 LE), and on first start
// (or after an application update that ships newer resources) has the Java
// side copy the packaged "ab_ad.zip" out ("CopyAssets", progress back as the
// "CopyFileProgress" message) and unpacks it into the persistent data folder.
// It starts resource updates (file by file over all missing versions, or one
// archive per version), the resumable application download, unpacks
// per-version archives, and reads packaged hot-code files.
//
// Nobody drives it: its Update() drives the scheduler and the running update
// tasks (a finished task without error and with a version records that
// version as local).
//
// Progress of TryUnCompression and UnCompressFileProgress: values in 0..1,
// exactly 1 once done or when nothing is to be done, and a negative failure
// code in -5 < p < -1, which the version-check state shows its unpack
// failure box for:
//   kProgressUnpackFailed (-2)  the archive does not open, is damaged (an
//                               entry that does not read, a CRC-32 mismatch)
//                               or a file cannot be written or flushed
//   kProgressNoSpace (-3)       less free storage than twice the archive
//   kProgressCopyFailed (-4)    the Java side answered "CopyFileProgress"
//                               with a negative value (it does "-1" when the
//                               copy fails), or sent nothing for
//                               kCopyStallSeconds of real time
// Each failure is reported once, with an error log line.
//
// The copy of the packaged archive (GetLocalZipPath) is removed once it is
// unpacked, before the final 1.
//
// Unpacking (Extract) streams each entry through one 4096-byte buffer and
// reports at least 0.2 apart (the first at 0.1 or more), yielding a frame
// only after a report. Files are put in place without waiting for the
// device; worker threads flush them (WrittenFilesSync) while the next ones
// are unpacked, and the final 1 is reported only when every file and folder
// is on the device, so the caller's local version (written on that 1) never
// names files a power loss could take: a run stopped at any point unpacks
// again on the next start. An archive that ends before the announced file
// count is reached reports 1 at its end with a warning. Unsafe entry names
// and symbolic links are refused (archive_reader.h).
//
// Main thread; the Java side's messages arrive through the engine's message
// queue.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/component.h"
#include "hybrid/channel/version/channel_links.h"
#include "hybrid/foundation/singletons/inst_accessors.h"
#include "hybrid/update/batch/al_update_task.h"
#include "hybrid/update/download/al_download.h"
#include "hybrid/update/manager/dt_tick.h"

namespace hybrid {

// Address (the local path or package address asked for) and the bytes, null
// when the read failed.
using OnLoadHybridBytes = std::function<void(const std::string& address, const DownloadBytes* bytes)>;

class ABUpdateManager : public host::Component,
                        public SelfSetInst<ABUpdateManager>,
                        public IChannelUpdateManager {
  HOST_COMPONENT(ABUpdateManager, host::Component)

 public:
  static constexpr float kProgressUnpackFailed = -2.0f;
  static constexpr float kProgressNoSpace = -3.0f;
  static constexpr float kProgressCopyFailed = -4.0f;
  // Seconds of real time the Java side's copy may go without a progress
  // message before it counts as failed.
  static constexpr double kCopyStallSeconds = 60.0;
  static constexpr int kExtractBufferSize = 4096;
  static constexpr const char* kPackagedArchiveName = "ab_ad.zip";

  ABUpdateManager();
  ~ABUpdateManager() override;

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  // --- Versions ---------------------------------------------------------
  // The lines of the version list and the target version; false (with the
  // error log "▲▲▲ Update Init Error") when the list has no line.
  bool Init(std::string_view versionListText, std::string_view remoteVersion);
  void ParseLocalVersion();
  void SaveLocalVersion(std::string_view version);
  bool IsNeedUpdateRes() const;
  std::int64_t GetUpdateResFileSizeTotal() const;
  std::string GetUpdateResFileSize() const;
  std::string GetZipSize() const;

  static std::string _LocalResVersion();
  static void _LocalResVersion(std::string version);
  static std::string _RemoteResVersion();
  std::int64_t ZipFileLength() const { return m_nZipFileLength; }

  // --- Resource updates ---------------------------------------------------
  void StartUpdateRes(OnUpdateTask_Progress fnProgress, OnUpdateTask_Completed fnCompleted);
  void StartUpdateResZip(OnUpdateTask_Progress fnProgress, OnUpdateTask_Completed fnCompleted);

  // --- Application package ----------------------------------------------
  void StartUpdateApp(const std::string& szRemotePath, const std::string& szLocalPath, OnDownload_ProgressEx fnProgress,
                      OnSingleDownload_WriteCompleted fnCompleted, OnDownload_Error fnError);

  // --- Packaged archive and per-version archives ---------------------------
  void TryUnCompression(OnDownload_Progress dgProgress);
  void SaveStreamVersionToLocal();
  void UnCompressFileProgress(const std::string& szZipPath, OnDownload_Progress dgProgress);
  // The "CopyFileProgress" message of the Java side.
  void CopyFileProgress(const std::string& text);

  // --- Packaged hot-code files ------------------------------------------------
  void LoadHybridForStreamAOT(const std::string& path, OnLoadHybridBytes callback);
  void LoadHybridForStreamHOT(const std::string& path, OnLoadHybridBytes callback);

  void Clear();

  // IChannelUpdateManager
  std::string LocalResVersion() const override { return m_szLocalResVer; }
  void StartUpdateApp(const std::string& szRemotePath, const std::string& szLocalPath,
                      AppDownloadCallbacks callbacks) override;

  // Read access for callers and tests.
  const std::string& StreamAssetVer() const { return m_szStreamAssetVer; }
  std::int32_t UnCompressFileCount() const { return m_nUnCompressFileCount; }
  const std::vector<std::string>& VersionList() const { return m_arrVersionList; }
  ALDownload& Download() { return m_Download; }
  std::size_t RunningTaskCount() const { return m_lstUpdateTask.size(); }
  // An unpack (or the copy before it) is under way.
  bool IsUnpacking() const { return m_bUnpacking || m_bWaitingCopy; }
  // The Java side's copy of the packaged archive is under way.
  bool IsCopying() const { return m_bWaitingCopy; }

  std::string m_szRemoteResVer = "0.0.0";
  std::string m_szLocalResVer = "0.0.0";
  std::vector<std::string> m_arrVersionList;
  OnUpdateTask_Progress m_fnUpdateResProgress;
  OnUpdateTask_Completed m_fnUpdateResCompleted;
  OnDownload_Progress m_dgUnCompressionProgress;
  std::int32_t m_nUnCompressFileCount = 0;
  std::string m_szStreamAssetVer;
  std::int64_t m_nZipFileLength = 0;
  std::string m_szRecordDir;
  float m_fPerOverPencent = 0.0f;
  OnLoadHybridBytes dgOnCompleteHybridForStreamAOT;
  OnLoadHybridBytes dgOnCompleteHybridForStreamHOT;

 private:
  void OnLoadStreamAssetVerComplete(const DownloadBytes* bytes);
  void CopyAndUnpackPackagedArchive();
  void OnPackagedArchiveCopied();
  host::Routine Extract(std::string zipPath, std::string targetFolder, int bufferSize);
  void RecordTimes(const std::string& entryName);
  void ReportUnpack(float progress);
  void FailUnpack(float code, const std::string& why);
  void LoadHybridForStream(const std::string& path, OnLoadHybridBytes callback);

  ALDownload m_Download;
  std::list<std::unique_ptr<ALUpdateTask>> m_lstUpdateTask;
  DTTick m_tm;
  DTTick m_tii;
  bool m_bRecordStarted = false;
  bool m_bWaitingCopy = false;
  bool m_bUnpacking = false;
  double m_fLastCopyMessage = 0.0;
  std::uint64_t m_nClears = 0;     // tells the task walk that Clear() ran
  std::uint64_t m_nUnpackRun = 0;  // tells a stopped unpack's late reports apart
};

}  // namespace hybrid
