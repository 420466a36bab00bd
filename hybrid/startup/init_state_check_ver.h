// CInitState_CheckVer: the second start-up state (slot 1). Between the
// splash and the hot-update code it unpacks the packaged resources on first
// run (published builds), runs the channel's version check, offers an
// application update, brings the resources up to the server's version one
// archive per version, and finally starts hot-code loading. Every step
// reports through the splash facade (titles, progress, waiting, message
// boxes) with texts of the static string table by id.
//
// The state is a chain of callbacks; Update() only pumps its download queue.
// LeaveState() starts hot-code loading and does not mark the state as left;
// LeaveState_Hybrid() (called by the hot-update entry object through the
// core) does.
//
// Beyond the plain chain: a failed version-list download offers a retry box
// (text 13, OK label 4 retries, cancel quits) instead of stopping with no way
// forward; a package whose MD5 differs from the announced one is handled as
// a failed download (box 105). Main thread.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>

#include "hybrid/startup/init_state.h"
#include "hybrid/update/download/al_download.h"

namespace hybrid {

class CInitState_CheckVer : public IInitState {
 public:
  CInitState_CheckVer() = default;

  void EnterState() override;
  void LeaveState() override;
  void Update() override { m_Download.Update(); }
  const char* StateClassName() const override { return "CInitState_CheckVer"; }

  void LeaveState_Hybrid();
  void StartCheck();
  void TryToUpdateApp();
  void TryToUpdateHybrid();
  void TryToUpdateRes();
  void ManagerInitSuc();

  // Callbacks of the chain.
  void OnUnCompressionAssetProgress(float p);
  void OnCheckVersionOver(const std::optional<std::string>& obj);
  void _DGAppUpdate_Yes(const std::any& obj);
  void OnUpdateApp_Progress(float p, const std::any& obj);
  void OnUpdateApp_Error(const std::any& unit);
  void OnUpdateApp_Completed(const std::string& url, const std::optional<std::string>& error, const std::any& obj);
  void OnDownloadCompleted_VersionList(const std::string& url, const DownloadBytes* bytes,
                                       const std::optional<std::string>& error, const std::any& obj);
  void _DGResUpdate_Yes(const std::any& obj);
  void OnUpdateRes_Progress(float p, std::int64_t total, const std::string& speed);
  void OnUpdateRes_CompletedZip(const std::optional<std::string>& error, const std::any& obj);
  void OnUnCompressionZipProgress(float p);

  // Offered but not bound into the flow.
  void DGAppUpdate_Yes(const std::any& obj);
  void DGResUpdate_Yes(const std::any& obj) { _DGResUpdate_Yes(obj); }
  void _DGUpdateResNetwork_Yes(const std::any& obj) { _DGResUpdate_Yes(obj); }
  void DGJumpUpdate(const std::any&) { LeaveState(); }
  void DGQuit(const std::any& obj);
  void DGUpdate_No(const std::any& obj) { DGQuit(obj); }
  void _DGUpdateResNetwork_No(const std::any& obj) { DGQuit(obj); }
  void ClearInstanllAPK();
  bool IsDataNetwork() const;
  void TryToUpdateILDll();
  void OnUpdateRes_Completed(const std::optional<std::string>& error, const std::any& obj);
  std::string GetDownloadSpeed(float p);

  // Percentage shown for a progress value: value times 100, truncated.
  static int Percent(float p);

  ALDownload m_Download;
  std::string m_strZipVersion;
  std::int64_t nAppLength = 0;
  std::int64_t nLastDownLength = 0;
  std::int64_t nAppOffset = 0;
  float m_fLastTime = 0;
};

}  // namespace hybrid
