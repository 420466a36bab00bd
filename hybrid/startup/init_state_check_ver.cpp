/*
 * Runs the version check as a chain of callbacks: unpack the packaged assets, ask the channel for
 * versions, update the app package if needed, fetch and unpack resource archives until no more are
 * due, then start the hot-update code. Without PUBLISHAPP() the unpacking and the resource update
 * are skipped. The callbacks capture this without a guard, so the state must outlive them.
 * LeaveState() only begins the hot-code start; the step that lets the core advance is set in
 * LeaveState_Hybrid().
 */
#include "hybrid/startup/init_state_check_ver.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include "host/assets/asset.h"
#include "host/core/engine.h"
#include "host/platform/application.h"
#include "hybrid/channel/config/config_split.h"
#include "hybrid/channel/sdk/native_tools_split.h"
#include "hybrid/channel/version/base_channel_hybrid_pre.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_case.h"
#include "hybrid/foundation/text_composite_format.h"
#include "hybrid/foundation/text_split.h"
#include "hybrid/foundation/utils/al_common_utility.h"
#include "hybrid/startup/app_core.h"
#include "hybrid/startup/game_state_split.h"
#include "hybrid/startup/startup_links.h"
#include "hybrid/tables/file_middle/path_transforms.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "hybrid/update/batch/al_update_utils.h"
#include "hybrid/update/batch/update_path.h"
#include "hybrid/update/download/single_uwr_download_unit.h"
#include "hybrid/update/paths/app_path.h"
#include "hybrid/update/paths/cres_path.h"

namespace hybrid {

namespace {

std::string Str(int id) { return CTBLInfo_BaseStatic::Inst()->GetString(id); }

IStartupSplash& Splash() { return StartupLinks::Splash(); }
IStartupUpdateManager& Manager() { return StartupLinks::UpdateManager(); }

void Quit(const std::any&) { host::Application::Quit(); }

// The title and the button label are string table ids, but text is the finished message, so
// callers look it up and format it first. The callers here pass Quit as the cancel action even for
// boxes with only an OK button.
void Box(int title, std::string text, int okLabel, int form, DGAny onOK, DGAny onCancel) {
  StartupMessageBox box;
  box.title = Str(title);
  box.text = std::move(text);
  box.okLabel = Str(okLabel);
  box.form = form;
  box.onOK = std::move(onOK);
  box.onCancel = std::move(onCancel);
  Splash().MessageBox(std::move(box));
}

// The default argument is evaluated at the call site, so a failed check reports the caller's
// position and not this helper's.
BaseChannel_HybridPre& Channel(const std::source_location& loc = std::source_location::current()) {
  BaseChannel_HybridPre* channel = BaseChannel_HybridPre::Inst();
  TCK::CHECK(channel != nullptr, "no channel", loc);
  return *channel;
}

// The routine runs on the application core; the state gets its result through the callback given
// when the routine was made.
void StartOnCore(host::Routine routine) { CAppCore::_StartCoroutine(std::move(routine)); }

// Takes what follows the last slash of either kind: "pkg/game.apk" gives "game.apk", and a text
// without a slash is returned whole.
std::string FileNameOf(std::string_view url) {
  const std::size_t slash = url.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

}  // namespace

// The cast cuts off the fraction, so 0.999 shows as 99 and a display does not reach 100 before the
// work is done.
int CInitState_CheckVer::Percent(float p) { return static_cast<int>(p * 100.0f); }

// The base call resets the step to Enter, so IsLeave() stays false while the check runs. The
// common configuration is loaded before any request is started. Without a network the check does
// not begin, and the box offers only to quit.
void CInitState_CheckVer::EnterState() {
  IInitState::EnterState();
  Splash().ShowLP(TCFC::AtuditMode() == TCFC::EM_AuditMode::Custom);
  CConfigSplit::Inst()->LoadConfig_Common();
  Splash().SetTitle(Str(1));
  Splash().SetProgress(std::string(), 0);
  if (!CGameStateSplit::NetNotReachable()) {
    StartCheck();
  } else {
    Box(3, Str(21), 22, EM_FormFlag::Combo_OKOnly, Quit, Quit);
  }
}

// A published build unpacks its packaged assets first and asks for the versions from the progress
// callback once that reaches 1. Other builds ask at once.
void CInitState_CheckVer::StartCheck() {
  if (CAppCore::PUBLISHAPP()) {
    Splash().SetTitle(Str(6));
    Splash().SetWaiting(true);
    Manager().TryUnCompression([this](float p) { OnUnCompressionAssetProgress(p); });
  } else {
    Splash().SetWaiting(true);
    StartOnCore(Channel().AppCheckVersion([this](const std::optional<std::string>& o) { OnCheckVersionOver(o); }));
  }
}

// The one callback carries both progress and failure. A code strictly between -5 and -1, such as
// -2, ends the start with a box that quits; values from 0 to 1 are progress, and 1 moves on to the
// version request.
void CInitState_CheckVer::OnUnCompressionAssetProgress(float p) {
  Splash().SetWaiting(false);
  if (p > -5 && p < -1) {
    Box(3, Str(26), 22, EM_FormFlag::Combo_OKOnly, Quit, Quit);
    return;
  }
  Splash().SetTitle(StringFormat(Str(20), Percent(p)));
  Splash().SetProgress(std::string(), p);
  if (p >= 1) {
    Splash().SetProgress(std::string(), 0);
    // The packaged version is saved first and then parsed, so that the manager's later comparison
    // with the server's list starts from what was just unpacked.
    Manager().SaveStreamVersionToLocal();
    Manager().ParseLocalVersion();
    Channel().LogPlayerDataWithType("EndZip");
    Splash().SetWaiting(true);
    Splash().SetTitle(Str(42));
    StartOnCore(Channel().AppCheckVersion([this](const std::optional<std::string>& o) { OnCheckVersionOver(o); }));
  }
}

// No text, or an empty one, means success. On an error the user may still go on: OK calls
// LeaveState(), which skips both updates and starts the hot-update code already on the device.
void CInitState_CheckVer::OnCheckVersionOver(const std::optional<std::string>& obj) {
  Splash().SetTitle(Str(2));
  Splash().SetWaiting(false);
  if (!obj || obj->empty()) {
    TryToUpdateApp();
    CConfigSplit::Inst()->SaveConfig_Common(true);
    return;
  }
  Box(3, Str(5), 4, EM_FormFlag::Combo_OKOnly, [this](const std::any&) { LeaveState(); }, Quit);
}

// The app package is settled before the resources. If it needs no update, the stored package
// version is cleared and a published build goes on to the resources. If it does, the flow stops
// here: neither box leads to the resource update.
void CInitState_CheckVer::TryToUpdateApp() {
  BaseChannel_HybridPre& channel = Channel();
  if (!channel.NeedUpdateApp()) {
    BaseChannel_HybridPre::ClearAPKVersion();
    if (CAppCore::PUBLISHAPP()) {
      TryToUpdateHybrid();
    } else {
      LeaveState();
    }
    return;
  }
  // m_apkVersion is dereferenced without a check of its own; this relies on NeedUpdateApp() being
  // true only when a version is present.
  const ApkVersion& apk = *channel.m_apkVersion;
  const std::string installed = CAppCore::APPVERSION_().value_or(std::string());
  Splash().SetTitle(std::string());
  // The address may be the literal word "null" in any letter case, meaning there is nothing to
  // download. The box then tells the user about the new version and can only quit.
  if (ToLowerInvariant(apk.URL) == "null") {
    Box(8, StringFormat(Str(36), apk.PlatformName, apk.Version, installed, apk.PlatformName), 37,
        EM_FormFlag::Combo_OKOnly, Quit, Quit);
    return;
  }
  Box(8, StringFormat(Str(9), apk.PlatformName, apk.Version, installed, apk.FileSize), 35, EM_FormFlag::Combo_OKOnly,
      [this](const std::any& o) { _DGAppUpdate_Yes(o); }, Quit);
}

// The download reports through three callbacks: progress, completion and error. If it does not
// start, none of them is waited for and only the title changes.
void CInitState_CheckVer::_DGAppUpdate_Yes(const std::any&) {
  const bool started = Channel().TryToDownLoadApp(
      [this](float p, const std::any& o) { OnUpdateApp_Progress(p, o); },
      [this](const std::string& url, const std::optional<std::string>& e, const std::any& o) {
        OnUpdateApp_Completed(url, e, o);
      },
      [this](const std::any& unit) { OnUpdateApp_Error(unit); });
  if (!started) Splash().SetTitle(Str(28));
}

void CInitState_CheckVer::OnUpdateApp_Progress(float p, const std::any&) {
  const int percent = Percent(p);
  Splash().SetTitle(Str(18));
  Splash().SetProgress(StringFormat("{0}%", percent), p);
  Splash().SetTitle(percent <= 0 ? Str(38) : StringFormat(Str(41), percent));
}

// OK repeats the same download unit instead of making a new one. The lambda holds a copy of the
// std::any, and with it a share of the unit, so the unit is still alive when the user answers. The
// pointer form of any_cast gives null for another content type, where the reference form would
// throw.
void CInitState_CheckVer::OnUpdateApp_Error(const std::any& unit) {
  Box(3, Str(106), 4, EM_FormFlag::Combo_OKAndCancel,
      [unit](const std::any&) {
        if (const auto* u = std::any_cast<std::shared_ptr<SingleUWRDownloadUnit>>(&unit)) {
          if (*u) (*u)->Repeat();
        }
      },
      Quit);
}

// A download error and a failed MD5 comparison end in the same box. The file is looked up under
// the last part of its address in the package folder, so the download must have stored it under
// that name. Only a run without a failure reaches Install().
void CInitState_CheckVer::OnUpdateApp_Completed(const std::string& url, const std::optional<std::string>& error,
                                                const std::any&) {
  std::optional<std::string> failure = error;
  const std::string path = AppPath::APKPath() + FileNameOf(url);
  if (!failure) {
    const std::string& expected = Channel().m_apkVersion ? Channel().m_apkVersion->FileMD5 : std::string();
    if (!expected.empty()) {
      const std::optional<std::string> md5 = XTFile::GetMD5(path);
      // Both digests are lowered first, so "AB12" equals "ab12". A file whose digest cannot be
      // computed counts as a mismatch and is not installed.
      if (!md5 || ToLowerInvariant(*md5) != ToLowerInvariant(expected)) {
        failure = "the package's MD5 " + md5.value_or("(none)") + " is not the announced " + expected;
        TCFC::TERRO("OnUpdateApp_Completed: " + *failure);
      }
    }
  }
  if (!failure) {
    NativeToolsSplit::Install(path);
    return;
  }
  Box(3, Str(105), 22, EM_FormFlag::Combo_OKOnly,
      [](const std::any& o) {
        // The stored package version is cleared before quitting, so the next start does not begin
        // with the one that failed.
        BaseChannel_HybridPre::ClearAPKVersion();
        Quit(o);
      },
      Quit);
}

// The build kind is tested again because TryToUpdateILDll() also leads here, without the test made
// in TryToUpdateApp().
void CInitState_CheckVer::TryToUpdateHybrid() {
  if (CAppCore::PUBLISHAPP()) {
    TryToUpdateRes();
  } else {
    LeaveState();
  }
}

void CInitState_CheckVer::TryToUpdateILDll() { TryToUpdateHybrid(); }

// Also the retry action of the version list's error box, so it must be able to run repeatedly.
// Without a resource version there is nothing to compare with, and the start goes on with the
// local files.
void CInitState_CheckVer::TryToUpdateRes() {
  BaseChannel_HybridPre& channel = Channel();
  if (!channel.m_resVersion) {
    Splash().SetTitle(Str(12));
    LeaveState();
    return;
  }
  // The remote root must be set before GetVersionList_RemoteUrl() is asked for the list's address
  // below.
  CResPath::InitRemoteUrl(channel.m_resVersion->URL);
  Splash().SetTitle(Str(10));
  Splash().SetWaiting(true);
  m_Download.Download(CResPath::GetVersionList_RemoteUrl(), nullptr,
                      [this](const std::string& url, const DownloadBytes* bytes, const std::optional<std::string>& e,
                             const std::any& o) { OnDownloadCompleted_VersionList(url, bytes, e, o); },
                      std::any());
  Splash().SetTitle(Str(11));
}

// Decides between retry, quit, going on and updating. A failed download can be repeated, but a
// list that Init() refuses can only quit. m_resVersion is dereferenced unchecked because
// TryToUpdateRes() starts this download only when it is present.
void CInitState_CheckVer::OnDownloadCompleted_VersionList(const std::string& url, const DownloadBytes* bytes,
                                                          const std::optional<std::string>& error, const std::any&) {
  Splash().SetWaiting(false);
  if ((error && !error->empty()) || bytes == nullptr) {
    TCK::TERRO(url + "\n" + error.value_or(std::string()));
    Splash().SetTitle(Str(13));
    // Retry rather than stop with no way forward.
    Box(3, Str(13), 4, EM_FormFlag::Combo_OKOnly, [this](const std::any&) { TryToUpdateRes(); }, Quit);
    return;
  }
  const std::string text = ALUpdateUtils::GetFileText(ByteView(bytes->data(), bytes->size()));
  if (!Manager().Init(text, Channel().m_resVersion->SupportMaxVer)) {
    Box(3, Str(14), 4, EM_FormFlag::Combo_OKOnly, Quit, Quit);
    return;
  }
  if (!Manager().IsNeedUpdateRes()) {
    Splash().SetTitle(Str(17));
    LeaveState();
    return;
  }
  // The user is asked only when both hold: the total is above the channel's limit and the
  // connection is a data network. With a limit of 10 and a total of 10 the update starts unasked;
  // with 11 it asks on mobile data but not otherwise.
  if (Channel().m_nUpdateResFileSizeTotalLimit >= Manager().GetUpdateResFileSizeTotal() || !IsDataNetwork()) {
    _DGResUpdate_Yes(std::any());
    return;
  }
  Splash().SetTitle(Str(15));
  Box(15, StringFormat(Str(40), Manager().GetUpdateResFileSize()), 4, EM_FormFlag::Combo_OKOnly,
      [this](const std::any& o) { _DGResUpdate_Yes(o); }, Quit);
}

void CInitState_CheckVer::_DGResUpdate_Yes(const std::any&) {
  Channel().LogPlayerDataWithType("StartDownLoad");
  Splash().SetTitle(Str(18));
  Manager().StartUpdateResZip(
      [this](float p, std::int64_t total, const std::string& speed) { OnUpdateRes_Progress(p, total, speed); },
      [this](const std::optional<std::string>& e, const std::any& o) { OnUpdateRes_CompletedZip(e, o); });
}

void CInitState_CheckVer::OnUpdateRes_Progress(float p, std::int64_t, const std::string&) {
  Splash().SetTitle(StringFormat("{0} {1}%", Str(18), Percent(p)));
  Splash().SetProgress(std::string(), p);
}

// On success obj holds the version of the fetched archive as a string. That text names the archive
// (version + ".zip") and, after unpacking, its list (version + ".txt"), so it is kept in
// m_strZipVersion for the callbacks that follow.
void CInitState_CheckVer::OnUpdateRes_CompletedZip(const std::optional<std::string>& error, const std::any& obj) {
  if (error && !error->empty()) {
    Box(3, Str(105), 4, EM_FormFlag::Combo_OKOnly, Quit, Quit);
    XTFile::Log("##OnUpdateRes_CompletedZip _szError = " + *error);
    return;
  }
  if (const auto* s = std::any_cast<std::string>(&obj)) {
    m_strZipVersion = *s;
  } else {
    m_strZipVersion.clear();
  }
  Splash().SetTitle(StringFormat(Str(20), 0));
  Splash().SetProgress(std::nullopt, 0);
  Manager().UnCompressFileProgress(CResPath::GetLocalRoot(m_strZipVersion + ".zip"),
                                   [this](float p) { OnUnCompressionZipProgress(p); });
}

// Called many times for one archive. Values below 1 only move the display; the call with 1 applies
// the deletions, removes the archive, records the version and looks for a further update.
void CInitState_CheckVer::OnUnCompressionZipProgress(float p) {
  // A negative value is the update manager's failure code (a damaged archive,
  // a file that cannot be written): the archive-failure box, as for a failed
  // download, instead of waiting for a 1 that never comes.
  if (p < 0) {
    TCFC::TERRO("##OnUnCompressionZipProgress the archive of " + m_strZipVersion + " cannot be unpacked");
    // A damaged archive is of no further use: the next start fetches it
    // again, and until then it would only take up the user's storage.
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing, so the box is shown either
    // way.
    std::filesystem::remove(CResPath::GetLocalRoot(m_strZipVersion + ".zip"), ec);
    Box(3, Str(105), 4, EM_FormFlag::Combo_OKOnly, Quit, Quit);
    return;
  }
  Splash().SetProgress(std::nullopt, p);
  Splash().SetTitle(StringFormat(Str(20), Percent(p)));
  if (p < 1) return;
  Splash().SetProgress(std::nullopt, 1);

  // The archive brings its own update list as an ordinary file in the local tree. It is read whole
  // and then removed, since it is needed just this once; if it is absent, no deletions are made.
  const std::string listPath = CResPath::GetLocalPath(m_strZipVersion + ".txt");
  std::string text;
  if (std::filesystem::is_regular_file(listPath)) {
    std::ifstream in(listPath, std::ios::binary);
    // The extra parentheses around the first iterator matter: without them the line would declare
    // a function instead of a vector.
    const DownloadBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    text = ALUpdateUtils::GetFileText(ByteView(bytes.data(), bytes.size()));
    std::error_code ec;
    std::filesystem::remove(listPath, ec);
  }
  if (!text.empty()) {
    for (const UpdateUnit& unit : ALUpdateUtils::ParseUpdateFile(text, listPath, nullptr)) {
      // Only deletions remain to be done, as unpacking has already put the added and changed files
      // in place.
      if (unit.m_eUpdateMode != EUpdateMode::eMode_Delete) continue;
      // The list comes from the server: a path may not leave the local tree.
      if (auto refusal = UpdatePathRefusal(unit.m_szPath)) {
        TCFC::TERRO("The update list " + listPath + " names a path that is not deleted: " + *refusal);
        continue;
      }
      const std::string path = CResPath::GetLocalPath(unit.m_szPath);
      std::error_code ec;
      // Only regular files are removed. A directory or a missing path is passed over without an
      // error.
      if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
    }
  }
  // The archive goes before the version is recorded: a run stopped in
  // between fetches this version again, where the other order would leave
  // the archive in the persistent folder for good once the version is on
  // record.
  std::error_code ec;
  std::filesystem::remove(CResPath::GetLocalRoot(m_strZipVersion + ".zip"), ec);
  Manager().SaveLocalVersion(m_strZipVersion);
  // The saved version has to be parsed again before IsNeedUpdateRes() below, which would otherwise
  // judge by the version from before this archive.
  Manager().ParseLocalVersion();

  if (Manager().IsNeedUpdateRes()) {
    Splash().SetTitle(Str(18));
    // Updates may take several rounds. The same two callbacks are used again, so the next archive
    // overwrites m_strZipVersion and comes back through this function until no update is due. This
    // round starts without asking about the network or the size again.
    Manager().StartUpdateResZip(
        [this](float q, std::int64_t total, const std::string& speed) { OnUpdateRes_Progress(q, total, speed); },
        [this](const std::optional<std::string>& e, const std::any& o) { OnUpdateRes_CompletedZip(e, o); });
  } else {
    Splash().SetTitle(Str(19));
    LeaveState();
  }
}

// Replaces the base behaviour on purpose: the step stays at Enter, so the core keeps this state
// current while the hot-update code loads. ManagerInitSuc() follows when that has ended.
void CInitState_CheckVer::LeaveState() {
  Splash().SetTitle(Str(29));
  StartupLinks::RunHotInit([this]() { ManagerInitSuc(); });
}

// Instantiating the entry object hands control to the hot-update code. Nothing here changes the
// step, so this state remains current, also when the object cannot be loaded or made; those
// failures are logged and not thrown further.
void CInitState_CheckVer::ManagerInitSuc() {
  static constexpr const char* kEntry = "LoadResSetIInitState";
  std::shared_ptr<host::Prefab> entry = StartupLinks::LoadEntryTemplate(kEntry);
  if (!entry) {
    TCFC::TERRO(std::string("The hot-update entry object ") + kEntry + " cannot be loaded");
    return;
  }
  try {
    entry->Instantiate();
  } catch (const std::exception& e) {
    // Its components come from the hot-update modules: one that did not load
    // leaves the type unknown.
    TCFC::TERRO(std::string("The hot-update entry object ") + kEntry + " cannot be made: " + e.what());
  }
}

void CInitState_CheckVer::LeaveState_Hybrid() {
  TCK::TINFO("CInitState_CheckVer LeaveState_Hybrid");
  Splash().SetTitle(Str(30));
  // Calls the base version by name. A plain LeaveState() would run this class's override and start
  // the hot-code loading again instead of setting the step to Leave.
  IInitState::LeaveState();
}

void CInitState_CheckVer::DGAppUpdate_Yes(const std::any& obj) {
  if (IsDataNetwork()) {
    Box(8, Str(100), 101, EM_FormFlag::Combo_OKAndCancel, [this](const std::any& o) { DGAppUpdate_Yes(o); }, Quit);
  } else {
    _DGAppUpdate_Yes(obj);
  }
}

void CInitState_CheckVer::DGQuit(const std::any& obj) { Quit(obj); }

void CInitState_CheckVer::ClearInstanllAPK() { BaseChannel_HybridPre::ClearAPKVersion(); }

bool CInitState_CheckVer::IsDataNetwork() const { return CGameStateSplit::IsDataNetwork(); }

// The end of a resource update without an archive to unpack: the remote version is adopted at
// once, whereas the archive path records its version only after unpacking. It is adopted before
// LeaveState(), so the hot-code start already sees it. An error is logged and shown as the title.
void CInitState_CheckVer::OnUpdateRes_Completed(const std::optional<std::string>& error, const std::any&) {
  if (!error || error->empty()) {
    Manager().AdoptRemoteResVersion();
    Splash().SetTitle(Str(19));
    Channel().LogPlayerDataWithType("EndDownLoad");
    LeaveState();
    return;
  }
  XTFile::Log("##OnUpdateRes_Completed _szError = " + *error);
  Splash().SetTitle(*error);
}

// Turns overall progress into the amount received between two samples. With "12.5MB" the length is
// 12.5 * 1024 * 1024 = 13107200 bytes; a sample at 0.5 gives 6553600, the next at 0.75 gives
// 9830400, and the result shown is the difference, 3276800.
std::string CInitState_CheckVer::GetDownloadSpeed(float p) {
  if (nAppLength == 0) {
    const auto& apk = Channel().m_apkVersion;
    TCK::CHECK(apk.has_value());
    TCK::CHECK(!apk->FileSize.empty());
    // The size text must contain exactly one "M" with a number before it, or the check fails. The
    // parsed length is kept in nAppLength, so this runs once, unless it comes to 0.
    const std::vector<std::string> parts = Split(apk->FileSize, U'M');
    TCK::CHECK(parts.size() == 2);
    nAppLength = static_cast<std::int64_t>(std::stod(parts[0]) * 1024 * 1024);
  }
  const float now = host::Time::realtimeSinceStartup();
  // A new sample is taken at most once a second. Calls in between return the previous difference,
  // which keeps the shown figure steady.
  if (now - m_fLastTime >= 1.0f) {
    m_fLastTime = now;
    const auto done = static_cast<std::int64_t>(static_cast<double>(nAppLength) * p);
    nAppOffset = done - nLastDownLength;
    nLastDownLength = done;
  }
  return ALCommonUtility::ShowLength(nAppOffset, true);
}

}  // namespace hybrid
