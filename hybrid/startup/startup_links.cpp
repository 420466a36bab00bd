/*
 * Keeps the links of the start-up flow in one shared record and answers the states from it. A call
 * through Splash() looks up the live splash at that moment, first through the splash link and then
 * through CUISplash; without one it falls back to the observer or to an immediate callback. The
 * update manager, the hot-code loader and the entry template have fallbacks of their own, so the
 * callback chain goes on when a part is absent. Links may be set or replaced between calls,
 * because nothing found by a lookup is stored here.
 */
#include "hybrid/startup/startup_links.h"

#include <utility>

#include "host/assets/asset.h"
#include "host/assets/resources.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/screens/splash/ui_loading_static.h"
#include "hybrid/screens/splash/ui_splash.h"
#include "hybrid/tables/file_middle/path_transforms.h"

namespace hybrid {

namespace {

// Default-constructed members are empty functions, which is how an unset link is recognised; the
// code tests each link before calling it.
struct Links {
  StartupLinks::SplashResolver splash;
  StartupLinks::UpdateManagerResolver updateManager;
  StartupLinks::HotInit hotInit;
  StartupLinks::EntryTemplate entryTemplate;
  StartupScreenObserver observer;
};

// The record is built on first use, so a setter may run during the static initialisation of
// another unit without depending on link order.
Links& State() {
  static Links links;
  return links;
}

// The splash scene's facade (CUISplash) as the states call it.
class SceneSplash final : public IStartupSplash {
 public:
  void StartShow(DGAny dgPlayOver) override {
    if (CUISplash* s = CUISplash::Inst()) s->StartShow(std::move(dgPlayOver));
  }
  void SetTitle(const std::string& text) override {
    if (CUISplash* s = CUISplash::Inst()) s->SetTitle(text);
  }
  // The scene's splash takes a plain string, so a null detail is replaced by the text read back
  // from the loading screen; passing an empty string instead would replace the shown text.
  void SetProgress(const std::optional<std::string>& detail, float value) override {
    CUISplash* s = CUISplash::Inst();
    if (s == nullptr) return;
    // A null detail keeps the detail text the screen shows.
    if (detail) {
      s->SetProgress(*detail, value);
    } else {
      s->SetProgress(CUILoadingDetail(), value);
    }
  }
  void SetWaiting(bool on) override {
    if (CUISplash* s = CUISplash::Inst()) s->SetWaiting(on);
  }
  void ShowLP(bool show) override {
    if (CUISplash* s = CUISplash::Inst()) s->ShowLP(show);
  }
  void MessageBox(StartupMessageBox box) override {
    if (CUISplash* s = CUISplash::Inst())
      s->MessageBox(box.title, box.text, box.okLabel, box.form, 0, std::move(box.onOK), std::move(box.onCancel));
  }

 private:
  static std::string CUILoadingDetail() {
    CUILoading_Static* loading = CUILoading_Static::Inst();
    return loading != nullptr ? loading->Detail() : std::string();
  }
};

// A set link has the last word: when its resolver answers null, the result is null and CUISplash
// is not tried.
IStartupSplash* LinkedSplash() {
  if (State().splash) return State().splash();
  static SceneSplash scene;
  return CUISplash::Inst() != nullptr ? &scene : nullptr;
}


// What the states ask of the splash, shown to the observer and passed on to
// the linked splash. Progress follows the splash's own audit rule: under
// the audit modes Andaroid and IOS it changes nothing.
class ObservedSplash final : public IStartupSplash {
 public:
  void StartShow(DGAny dgPlayOver) override {
    if (IStartupSplash* s = LinkedSplash()) {
      s->StartShow(std::move(dgPlayOver));
    } else if (dgPlayOver) {
      // The callback runs before StartShow returns. For CInitState_Logo this means the state has
      // already left by the time OnInitSdkComplete continues, so code placed after the call there
      // would run in a left state.
      dgPlayOver(std::any());
    }
  }
  void SetTitle(const std::string& text) override {
    if (IStartupSplash* s = LinkedSplash()) {
      s->SetTitle(text);
    } else if (const auto& f = State().observer.onTitle) {
      f(text);
    }
  }
  void SetProgress(const std::optional<std::string>& detail, float value) override {
    // A linked splash gets the call before the audit mode is read; the test below covers the
    // observer alone.
    if (IStartupSplash* s = LinkedSplash()) {
      s->SetProgress(detail, value);
      return;
    }
    const TCFC::EM_AuditMode mode = TCFC::AtuditMode();
    if (mode != TCFC::EM_AuditMode::Andaroid && mode != TCFC::EM_AuditMode::IOS) {
      if (const auto& f = State().observer.onProgress) f(detail, value);
    }
  }
  void SetWaiting(bool on) override {
    if (IStartupSplash* s = LinkedSplash()) {
      s->SetWaiting(on);
    } else if (const auto& f = State().observer.onWaiting) {
      f(on);
    }
  }
  void ShowLP(bool show) override {
    if (IStartupSplash* s = LinkedSplash()) s->ShowLP(show);
  }
  void MessageBox(StartupMessageBox box) override {
    if (IStartupSplash* s = LinkedSplash()) {
      s->MessageBox(std::move(box));
    } else if (const auto& f = State().observer.onMessageBox) {
      // The observer borrows the box, which is destroyed when this method returns. To answer it
      // later, the observer has to copy the box or its callbacks.
      f(box);
    }
  }
};

// No update manager: nothing packaged to unpack and nothing to update.
class NoUpdateManager final : public IStartupUpdateManager {
 public:
  void TryUnCompression(std::function<void(float)> progress) override {
    TCFC::TWARNING("No update manager: the packaged resources are not unpacked");
    if (progress) progress(1.0f);
  }
  void SaveStreamVersionToLocal() override {}
  void ParseLocalVersion() override {}
  bool Init(const std::string&, const std::string&) override { return false; }
  bool IsNeedUpdateRes() override { return false; }
  std::int64_t GetUpdateResFileSizeTotal() override { return 0; }
  std::string GetUpdateResFileSize() override { return "0B"; }
  void StartUpdateResZip(std::function<void(float, std::int64_t, const std::string&)>,
                         std::function<void(const std::optional<std::string>&, const std::any&)> completed) override {
    // Completion is reported with an error text, so the caller cannot take it for an installed
    // update. The parameter is an empty any, not a version string, and must not be cast to one.
    if (completed) completed(std::string("No update manager"), std::any());
  }
  void UnCompressFileProgress(const std::string&, std::function<void(float)> progress) override {
    if (progress) progress(1.0f);
  }
  void SaveLocalVersion(const std::string&) override {}
};

}  // namespace

// Setting a link replaces the earlier one, and passing an empty function removes it, which brings
// the fallback back.
void StartupLinks::SetSplash(SplashResolver r) { State().splash = std::move(r); }
void StartupLinks::SetUpdateManager(UpdateManagerResolver r) { State().updateManager = std::move(r); }
void StartupLinks::SetHotInit(HotInit h) { State().hotInit = std::move(h); }
void StartupLinks::SetEntryTemplate(EntryTemplate e) { State().entryTemplate = std::move(e); }
void StartupLinks::SetObserver(StartupScreenObserver o) { State().observer = std::move(o); }

// The returned object stays the same for the whole run and resolves the real splash inside each
// method, so the reference remains usable after SetSplash or ResetForTests.
IStartupSplash& StartupLinks::Splash() {
  static ObservedSplash splash;
  return splash;
}

namespace {

IStartupUpdateManager* LinkedUpdateManager() { return State().updateManager ? State().updateManager() : nullptr; }

}  // namespace

// Unlike Splash(), the choice is made here and now. A reference kept by the caller would not
// follow a later change of the link, so ask again for each use.
IStartupUpdateManager& StartupLinks::UpdateManager() {
  static NoUpdateManager none;
  if (IStartupUpdateManager* m = LinkedUpdateManager()) return *m;
  return none;
}

bool StartupLinks::HasUpdateManager() { return LinkedUpdateManager() != nullptr; }

// With a loader linked, the success callback is handed over and the loader decides when it runs;
// without one it runs before this function returns.
void StartupLinks::RunHotInit(std::function<void()> dgInitSuc) {
  if (State().hotInit) {
    State().hotInit(std::move(dgInitSuc));
    return;
  }
  TCFC::TWARNING("No hot-code loader: the hot-update code is taken as loaded");
  if (dgInitSuc) dgInitSuc();
}

std::shared_ptr<host::Prefab> StartupLinks::LoadEntryTemplate(const std::string& name) {
  // A linked template function is final as well: its null answer is passed on, and the built-in
  // resource is not tried.
  if (State().entryTemplate) return State().entryTemplate(name);
  return host::Resources::Load<host::Prefab>(name);
}

const StartupScreenObserver& StartupLinks::Observer() { return State().observer; }

// Assigning a fresh record empties the links and the observer together. The record itself stays in
// place, so a reference from Observer() remains valid but then sees empty functions.
void StartupLinks::ResetForTests() { State() = Links(); }

}  // namespace hybrid
