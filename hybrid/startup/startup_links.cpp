#include "hybrid/startup/startup_links.h"

#include <utility>

#include "host/assets/asset.h"
#include "host/assets/resources.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/tables/file_middle/path_transforms.h"

namespace hybrid {

namespace {

struct Links {
  StartupLinks::SplashResolver splash;
  StartupLinks::UpdateManagerResolver updateManager;
  StartupLinks::HotInit hotInit;
  StartupLinks::EntryTemplate entryTemplate;
  StartupScreenObserver observer;
};

Links& State() {
  static Links links;
  return links;
}

IStartupSplash* LinkedSplash() { return State().splash ? State().splash() : nullptr; }

// What the states ask of the splash, shown to the observer and passed on to
// the linked splash. Progress follows the splash's own audit rule: under
// the audit modes Andaroid and IOS it changes nothing.
class ObservedSplash final : public IStartupSplash {
 public:
  void StartShow(DGAny dgPlayOver) override {
    if (IStartupSplash* s = LinkedSplash()) {
      s->StartShow(std::move(dgPlayOver));
    } else if (dgPlayOver) {
      dgPlayOver(std::any());
    }
  }
  void SetTitle(const std::string& text) override {
    if (const auto& f = State().observer.onTitle) f(text);
    if (IStartupSplash* s = LinkedSplash()) s->SetTitle(text);
  }
  void SetProgress(const std::optional<std::string>& detail, float value) override {
    const TCFC::EM_AuditMode mode = TCFC::AtuditMode();
    if (mode != TCFC::EM_AuditMode::Andaroid && mode != TCFC::EM_AuditMode::IOS) {
      if (const auto& f = State().observer.onProgress) f(detail, value);
    }
    if (IStartupSplash* s = LinkedSplash()) s->SetProgress(detail, value);
  }
  void SetWaiting(bool on) override {
    if (const auto& f = State().observer.onWaiting) f(on);
    if (IStartupSplash* s = LinkedSplash()) s->SetWaiting(on);
  }
  void ShowLP(bool show) override {
    if (IStartupSplash* s = LinkedSplash()) s->ShowLP(show);
  }
  void MessageBox(StartupMessageBox box) override {
    if (const auto& f = State().observer.onMessageBox) f(box);
    if (IStartupSplash* s = LinkedSplash()) s->MessageBox(std::move(box));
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
    if (completed) completed(std::string("No update manager"), std::any());
  }
  void UnCompressFileProgress(const std::string&, std::function<void(float)> progress) override {
    if (progress) progress(1.0f);
  }
  void SaveLocalVersion(const std::string&) override {}
};

}  // namespace

void StartupLinks::SetSplash(SplashResolver r) { State().splash = std::move(r); }
void StartupLinks::SetUpdateManager(UpdateManagerResolver r) { State().updateManager = std::move(r); }
void StartupLinks::SetHotInit(HotInit h) { State().hotInit = std::move(h); }
void StartupLinks::SetEntryTemplate(EntryTemplate e) { State().entryTemplate = std::move(e); }
void StartupLinks::SetObserver(StartupScreenObserver o) { State().observer = std::move(o); }

IStartupSplash& StartupLinks::Splash() {
  static ObservedSplash splash;
  return splash;
}

IStartupUpdateManager& StartupLinks::UpdateManager() {
  static NoUpdateManager none;
  if (State().updateManager) {
    if (IStartupUpdateManager* m = State().updateManager()) return *m;
  }
  return none;
}

bool StartupLinks::HasUpdateManager() { return State().updateManager && State().updateManager() != nullptr; }

void StartupLinks::RunHotInit(std::function<void()> dgInitSuc) {
  if (State().hotInit) {
    State().hotInit(std::move(dgInitSuc));
    return;
  }
  TCFC::TWARNING("No hot-code loader: the hot-update code is taken as loaded");
  if (dgInitSuc) dgInitSuc();
}

std::shared_ptr<host::Prefab> StartupLinks::LoadEntryTemplate(const std::string& name) {
  if (State().entryTemplate) return State().entryTemplate(name);
  return host::Resources::Load<host::Prefab>(name);
}

const StartupScreenObserver& StartupLinks::Observer() { return State().observer; }

void StartupLinks::ResetForTests() { State() = Links(); }

}  // namespace hybrid
