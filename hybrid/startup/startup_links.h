// What the start-up flow asks of the parts built around it, and the links
// through which those parts connect themselves (the same pattern as
// channel_links.h): the splash facade, the update manager, the hot-code
// loader and the asset-system load of the hot-update entry object.
//
// Each link holds a function answering the live part, or null while there is
// none. The splash scene's facade (CUISplash) is taken when no splash link
// is set; the update manager sets the update-manager and hot-init links when
// it is created (hotcode/startup_service_links.h). Without a part the flow
// still runs, in the plainest form that keeps its order:
//   - splash: StartShow calls back at once; titles, progress, waiting and
//     boxes go only to StartupScreenObserver (a box without any observer
//     keeps waiting, as an unanswered box does);
//   - update manager: the first-run unpack reports 1 at once, there is no
//     resource update (IsNeedUpdateRes false) and Init answers false;
//   - hot-code loader: success is reported at once;
//   - entry object: the built-in resource "LoadResSetIInitState" (a prefab);
//     with the update manager's links it comes from the asset system.
// Main thread.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace host {
class Prefab;
}

namespace hybrid {

using DGAny = std::function<void(const std::any&)>;

// The button bits of a message box (CUIMsgBox_Static.EM_FormFlag).
struct EM_FormFlag {
  static constexpr int NULL_ = 0;
  static constexpr int BtnOK = 1;
  static constexpr int BtnCancel = 2;
  static constexpr int Combo_OKAndCancel = 3;
  static constexpr int Combo_OKOnly = 1;
};

struct StartupMessageBox {
  std::string title;
  std::string text;
  std::string okLabel;
  int form = EM_FormFlag::Combo_OKOnly;
  DGAny onOK;
  DGAny onCancel;
};

class IStartupSplash {
 public:
  virtual ~IStartupSplash() = default;
  virtual void StartShow(DGAny dgPlayOver) = 0;
  virtual void SetTitle(const std::string& text) = 0;
  // A null detail keeps the detail text.
  virtual void SetProgress(const std::optional<std::string>& detail, float value) = 0;
  virtual void SetWaiting(bool on) = 0;
  virtual void ShowLP(bool show) = 0;
  virtual void MessageBox(StartupMessageBox box) = 0;
};

class IStartupUpdateManager {
 public:
  virtual ~IStartupUpdateManager() = default;
  virtual void TryUnCompression(std::function<void(float)> progress) = 0;
  virtual void SaveStreamVersionToLocal() = 0;
  virtual void ParseLocalVersion() = 0;
  virtual bool Init(const std::string& versionListText, const std::string& supportMaxVer) = 0;
  virtual bool IsNeedUpdateRes() = 0;
  virtual std::int64_t GetUpdateResFileSizeTotal() = 0;
  virtual std::string GetUpdateResFileSize() = 0;
  // progress (value, total size, speed text); completed (error or null, the
  // version string as parameter).
  virtual void StartUpdateResZip(std::function<void(float, std::int64_t, const std::string&)> progress,
                                 std::function<void(const std::optional<std::string>&, const std::any&)> completed) = 0;
  virtual void UnCompressFileProgress(const std::string& path, std::function<void(float)> progress) = 0;
  virtual void SaveLocalVersion(const std::string& version) = 0;
  // The remote resource version becomes the local one (per-file updates).
  virtual void AdoptRemoteResVersion() {}
};

// Anything that wants to see what the screens are asked to show (the
// player's terminal mirror and events file). Set by the player; empty
// functions are skipped.
struct StartupScreenObserver {
  std::function<void(const std::string&)> onTitle;
  std::function<void(const std::optional<std::string>&, float)> onProgress;
  std::function<void(bool)> onWaiting;
  // Shown with the cancel label; the observer may answer the box through the
  // callbacks it holds.
  std::function<void(const StartupMessageBox&)> onMessageBox;
};

class StartupLinks {
 public:
  StartupLinks() = delete;

  using SplashResolver = std::function<IStartupSplash*()>;
  using UpdateManagerResolver = std::function<IStartupUpdateManager*()>;
  // Loads the hot-update code and calls the success callback (the routine
  // starter is handed on as the loader expects it).
  using HotInit = std::function<void(std::function<void()> dgInitSuc)>;
  // The object template of the hot-update entry object, or null.
  using EntryTemplate = std::function<std::shared_ptr<host::Prefab>(const std::string& name)>;

  static void SetSplash(SplashResolver r);
  static void SetUpdateManager(UpdateManagerResolver r);
  static void SetHotInit(HotInit h);
  static void SetEntryTemplate(EntryTemplate e);
  static void SetObserver(StartupScreenObserver o);

  // The splash facade: the linked one, else the plain stand-in above.
  static IStartupSplash& Splash();
  static IStartupUpdateManager& UpdateManager();
  static bool HasUpdateManager();
  static void RunHotInit(std::function<void()> dgInitSuc);
  static std::shared_ptr<host::Prefab> LoadEntryTemplate(const std::string& name);
  static const StartupScreenObserver& Observer();

  // Forgets every link (tests, the end of a run).
  static void ResetForTests();
};

}  // namespace hybrid
