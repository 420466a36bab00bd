/*
 * Runs one start-up flow from the given folders to an exit code, reporting what happens on the way
 * as events. RunPlayer merges settings.json with the command line, configures the simulated
 * platform, hangs handlers on the screens and states, and only then loads scene 0. From there a
 * frame loop steps the engine; handlers called during a step write to the shared exitCode,
 * boxShown and screenshotDue, which the loop reads after the step. The helpers above it parse the
 * --set texts and apply them to components as scenes load. Handlers capture locals of RunPlayer by
 * reference, so the hooks cleared at the end have to go before it returns.
 */
#include "player.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/net/web_request_pump.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/java/java_side_settings.h"
#include "host/platform/java/simulated_java_side.h"
#include "host/platform/log.h"
#include "host/scene/scene_manager.h"
#include "host/time/clock.h"
#include "host/ui/ui_renderer.h"
#include "host/ui/ui_camera.h"
#include "host/ui/ui_root.h"
#include "host/ui/ui_window.h"
#include "hybrid/channel/hall/qq_game_mgr.h"
#include "hybrid/channel/sdk/common_sdk.h"
#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/screens/splash/ui_loading_static.h"
#include "hybrid/screens/msgbox/ui_msgbox_static.h"
#include "hybrid/screens/screen_events.h"
#include "hybrid/startup/app_core.h"
#include "hybrid/startup/hotcode/hybrid_init_split.h"
#include "hybrid/startup/startup_links.h"
#include "player_events.h"
#include "tools/common/interrupts.h"

namespace hybrid_boot {

namespace {

// Field values from the command line read like document fields; references
// are not taken.
class NoRefs final : public host::RefCodec {
 public:
  nlohmann::json Encode(const std::shared_ptr<host::Object>&) override { return nullptr; }
  std::shared_ptr<host::Object> Decode(const nlohmann::json&) override { return nullptr; }
};

// One --set split into its parts; the value stays raw text, because whether it is read as a number
// or as text depends on the field it meets.
struct FieldSet {
  std::string component;
  std::string field;
  std::string value;
};

std::optional<FieldSet> ParseSet(const std::string& text) {
  const std::size_t eq = text.find('=');
  const std::size_t dot = text.find('.');
  if (eq == std::string::npos || dot == std::string::npos || dot > eq || dot == 0 || dot + 1 == eq) return std::nullopt;
  return FieldSet{text.substr(0, dot), text.substr(dot + 1, eq - dot - 1), text.substr(eq + 1)};
}

// Applies the sets to every component of a matching type in the engine.
void ApplySets(const std::vector<FieldSet>& sets, std::vector<bool>& applied) {
  host::Engine& engine = host::Engine::Current();
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const host::TypeInfo* type = host::ComponentRegistry::Find(sets[i].component);
    // An unknown type is no error here: its applied flag stays false and the end of the run
    // reports it.
    if (type == nullptr) continue;
    for (host::Component* c : engine.FindObjectsOfType(*type, true)) {
      NoRefs codec;
      // The first pass offers the value as SetValueJson reads it, the second as plain text. For a
      // text field set to 5, the number 5 throws in the first pass and "5" is taken in the second.
      // That pass uses the raw value, so 1.50 keeps its last zero.
      for (bool asText : {false, true}) {
        nlohmann::json fields = {{sets[i].field, asText ? nlohmann::json(sets[i].value)
                                                        : nlohmann::json::parse(SetValueJson(sets[i].value))}};
        try {
          host::FieldVisitor visitor(host::FieldVisitor::Mode::Read, fields, codec);
          c->Fields(visitor);
          applied[i] = true;
          break;
        } catch (const std::exception&) {
          // A number given for a text field: read it again as text.
        }
      }
      // TCFC holds its own copy of the area. Sets arrive after Awake, so the copy is renewed here
      // after a set on a CAppCore, whichever field it named.
      if (auto* core = dynamic_cast<hybrid::CAppCore*>(c)) hybrid::TCFC::_EmIssuArea = core->_Area_;
    }
  }
}

std::optional<host::NetworkReachability> NetworkOf(const std::string& name) {
  if (name == "wifi") return host::NetworkReachability::ReachableViaLocalAreaNetwork;
  if (name == "carrier") return host::NetworkReachability::ReachableViaCarrierDataNetwork;
  if (name == "none") return host::NetworkReachability::NotReachable;
  return std::nullopt;
}

// Makes a title usable in a file name: each run of other characters becomes one '-', with none at
// either end. "Update 1.2 (50%)" becomes "Update-1-2-50". The unsigned char matters, as isalnum is
// undefined for negative values.
std::string SafeName(const std::string& text) {
  std::string out;
  for (unsigned char ch : text) {
    if (std::isalnum(ch)) out += static_cast<char>(ch);
    else if (!out.empty() && out.back() != '-') out += '-';
    // Tested after each character, so the result has at most 40.
    if (out.size() >= 40) break;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  // A title without a usable letter or digit still needs a name.
  return out.empty() ? "screen" : out;
}

}  // namespace

std::string SetValueJson(const std::string& value) {
  nlohmann::json parsed = nlohmann::json::parse(value, nullptr, false);
  if (!parsed.is_discarded() && !parsed.is_object() && !parsed.is_array()) return parsed.dump();
  return nlohmann::json(value).dump();
}

// Needs options.data set, network as one of the three known names and each set in the form
// ParseSet accepts; main checks these and RunDemo fills in its own. The values are dereferenced
// below without another test.
int RunPlayer(const Options& options, std::function<void()> onReady) {
  // ---- Folders and the simulated platform ---------------------------------------------------
  host::AppSettings settings;
  const std::string settingsFile = *options.data + "/settings.json";
  std::string error;
  // A missing settings.json is allowed, but then the three other folders have to come from the
  // command line. A file that exists and cannot be read ends the run.
  if (std::filesystem::exists(settingsFile) && !host::LoadAppSettingsFile(settingsFile, settings, &error)) {
    std::fprintf(stderr, "hybrid-boot: the deployment settings cannot be used: %s\n", error.c_str());
    return kExitFailed;
  }
  // The command line wins over the file: the data path is replaced in every case, the other
  // folders only when their option was given.
  settings.dataPath = *options.data;
  if (options.packaged) settings.streamingAssetsPath = *options.packaged;
  if (options.persistent) settings.persistentDataPath = *options.persistent;
  if (options.cache) settings.temporaryCachePath = *options.cache;
  for (const auto* folder : {&settings.streamingAssetsPath, &settings.persistentDataPath, &settings.temporaryCachePath}) {
    if (!*folder) {
      std::fprintf(stderr, "hybrid-boot: --packaged, --persistent and --cache are required (or in %s)\n",
                   settingsFile.c_str());
      return kExitUsage;
    }
  }
  settings.internetReachability = *NetworkOf(options.network);
  std::error_code ec;
  std::filesystem::create_directories(*settings.persistentDataPath, ec);
  std::filesystem::create_directories(*settings.temporaryCachePath, ec);
  host::Application::Configure(settings);
  // The deployment values of this data folder (read now: a value asked for
  // before the folders were known came from the defaults).
  if (std::filesystem::exists(settingsFile)) {
    if (!hybrid::DeploymentSettings::LoadFile(settingsFile, &error)) {
      std::fprintf(stderr, "hybrid-boot: the deployment settings cannot be used: %s\n", error.c_str());
      return kExitFailed;
    }
  } else {
    hybrid::DeploymentSettings::ResetForTests();
  }

  host::JavaSideSettings javaSettings;
  if (std::filesystem::exists(settingsFile) && !host::LoadJavaSideSettingsFile(settingsFile, javaSettings, &error)) {
    std::fprintf(stderr, "hybrid-boot: the deployment settings cannot be used: %s\n", error.c_str());
    return kExitFailed;
  }
  auto side = std::make_unique<host::SimulatedJavaSide>(javaSettings);

  const std::string persistent = *settings.persistentDataPath;
  if (options.freeKiB) {
    const long long kib = *options.freeKiB;
    hybrid::CommonSDK::s_dgFreeSizeKiB = [kib] { return static_cast<std::int64_t>(kib); };
  } else {
    // Asked anew at each call, so the figure follows the disk as files are written. The path is
    // captured by value because this hook is not cleared when the run ends.
    hybrid::CommonSDK::s_dgFreeSizeKiB = [persistent] {
      std::error_code e;
      const auto space = std::filesystem::space(persistent, e);
      return e ? hybrid::CommonSDK::kDefaultFreeKiB : static_cast<std::int64_t>(space.available / 1024);
    };
  }

  // ---- Events and the terminal mirror ----------------------------------------------------------
  PlayerEvents events;
  if (options.events && !events.Open(*options.events, &error)) {
    std::fprintf(stderr, "hybrid-boot: %s\n", error.c_str());
    return kExitFailed;
  }
  const bool interactive = ::isatty(0) != 0;

  // The game's command line, for the game code (the game-hall link reads
  // it when the game starts the link).
  std::vector<std::string> gameCommandLine{options.program};
  gameCommandLine.insert(gameCommandLine.end(), options.gameArgs.begin(), options.gameArgs.end());
  hybrid::QQGameMgr::SetCommandLineArgs(std::move(gameCommandLine));

  std::unique_ptr<host::Clock> clock;
  if (options.fixedStep > 0) {
    clock = std::make_unique<host::ManualClock>(options.fixedStep);
  } else {
    clock = std::make_unique<host::RealClock>();
  }
  // Empty while the run goes on; a value ends the loop. Reaching a state or an install sets it
  // only when it is still empty, so neither replaces an earlier result.
  std::optional<int> exitCode;
  // Never set back to false: any box earlier in the run makes a later quit by the application
  // count as exit 3.
  bool boxShown = false;
  bool screenshotDue = false;
  int screenshotCount = 0;
  std::string lastTitle;
  {
    // The engine is left standing when the run ends: the process ends right
    // after (main), and tearing the scenes down first is work for nothing
    // (an optimised build crashes in a panel's destructor there).
    host::Engine& engine = *new host::Engine(*clock);
    hybrid::XTFile::s_bIsThread = true;

    // A box nobody can answer ends the run; otherwise the answer is taken on
    // the next frame, after the box is on screen.
    auto answerPolicy = [&](const std::string& title, const std::string& text, int form,
                            std::function<void(bool ok)> press) {
      boxShown = true;
      screenshotDue = true;
      if (options.answer) {
        const bool ok = *options.answer == "ok";
        // The press is posted, not called, because this runs inside the handler that is still
        // announcing the box. The callback is copied, as the handler has returned by then.
        engine.Post([press, ok] { press(ok); });
        return;
      }
      if (!interactive) {
        std::fprintf(stderr, "hybrid-boot: a message box needs an answer (use --answer ok|cancel): %s: %s\n",
                     title.c_str(), text.c_str());
        exitCode = kExitQuitByBox;
        return;
      }
      engine.Post([press, form] {
        // The form only chooses the prompt; both prompts read the reply in the same way.
        std::fprintf(stderr, (form & 2) ? "Answer [o]k or [c]ancel: " : "Press Enter for OK (or c to cancel): ");
        std::string line;
        // End of input counts as cancel; left empty, the line would mean OK.
        if (!std::getline(std::cin, line)) line = "c";
        // Enter alone or a word starting with o is OK. Everything else cancels, "yes" included.
        press(line.empty() || line[0] == 'o' || line[0] == 'O');
      });
    };

    // The screens of the splash scene raise what they show.
    hybrid::ScreenEvents::onTitle().Add([&](std::string text) {
      events.Title(text);
      // A repeated title asks for no new picture. lastTitle also names the picture files.
      if (text != lastTitle) screenshotDue = true;
      lastTitle = text;
    });
    hybrid::ScreenEvents::onProgress().Add([&](float value, bool) {
      // Progress can be raised while no loading screen exists; the detail is then empty.
      hybrid::CUILoading_Static* loading = hybrid::CUILoading_Static::Inst();
      events.Progress(loading ? loading->Detail() : std::string(), value);
    });
    hybrid::ScreenEvents::onWaiting().Add([&](bool on) { events.Waiting(on); });
    hybrid::ScreenEvents::onMessageBox().Add([&](hybrid::MessageBoxShown box) {
      events.MessageBox(box.title, box.text, box.ok, box.cancel, box.form);
      // Only the press is passed on here. The answer event comes from the onMessageBoxAnswer
      // handler below, so writing it here too would double it.
      answerPolicy(box.title, box.text, box.form, [](bool ok) { hybrid::CUIMsgBox_Static::Answer(ok); });
    });
    hybrid::ScreenEvents::onMessageBoxAnswer().Add([&](std::string name) { events.Answer(name); });

    // Deployments without screens: what the states ask for.
    hybrid::StartupScreenObserver observer;
    observer.onTitle = [&](const std::string& t) {
      events.Title(t);
      lastTitle = t;
    };
    observer.onProgress = [&](const std::optional<std::string>& d, float v) { events.Progress(d.value_or(""), v); };
    observer.onWaiting = [&](bool on) { events.Waiting(on); };
    observer.onMessageBox = [&](const hybrid::StartupMessageBox& box) {
      events.MessageBox(box.title, box.text, box.okLabel, "", box.form);
      // The box is a reference that need not outlive this call, while the answer comes a frame
      // later, so the posted press keeps a copy with its callbacks.
      auto held = std::make_shared<hybrid::StartupMessageBox>(box);
      answerPolicy(box.title, box.text, box.form, [&events, held](bool ok) {
        // No screen reports the answer on this path, so it is written here, before the callback,
        // to precede whatever events the callback causes.
        events.Answer(ok ? "OK" : "Cancel");
        const auto& cb = ok ? held->onOK : held->onCancel;
        if (cb) cb(std::any());
      });
    };
    hybrid::StartupLinks::SetObserver(observer);

    hybrid::HybridInitSplit::s_dgOnLoad = [&](const std::string& file, const std::string& stage, bool ok,
                                              const std::string& why) { events.HotLoad(file, stage, ok, why); };

    const std::string exitAt = options.exitAt.value_or("");
    hybrid::CAppCore::s_dgStateEntered = [&](hybrid::EM_GameState state, const char* cls) {
      events.State(static_cast<int>(state), cls, host::Time::frameCount(), host::Time::realtimeSinceStartupAsDouble());
      // The event is written for each state; the run ends only on an exact match with the
      // --exit-at name.
      if (!exitAt.empty() && exitAt == hybrid::GameStateName(state) && !exitCode) exitCode = kExitOk;
    };

    // --set: applied to the components of every loaded scene, after their
    // Awake and before their first frame.
    std::vector<FieldSet> sets;
    for (const std::string& s : options.sets) sets.push_back(*ParseSet(s));
    std::vector<bool> applied(sets.size(), false);
    host::SceneManager::sceneLoaded().Add([&](host::Scene, host::LoadSceneMode) { ApplySets(sets, applied); });

    // Runs with the handlers in place but before the scenes are counted and the first one loads.
    if (onReady) onReady();
    if (host::SceneManager::sceneCountInBuildSettings() == 0) {
      std::fprintf(stderr, "hybrid-boot: the data folder %s has no scenes (Scenes/build.json)\n", options.data->c_str());
      events.Quit(kExitFailed);
      return kExitFailed;
    }
    // Has to follow the sceneLoaded handler above, or the first scene would miss its --set values.
    host::SceneManager::LoadScene(0);

    // Kept apart from the window's renderer, so screenshots also work with --headless. Made at the
    // first picture.
    std::unique_ptr<host::ui::UIRenderer> renderer;
    // The window shows the screens live when a display exists; it follows
    // the first UI root of the scenes.
    std::unique_ptr<host::ui::UIRenderer> windowRenderer;
    std::unique_ptr<host::ui::UIWindow> window;
    std::weak_ptr<host::GameObject> windowRoot;
    // Starting as true keeps a headless run from ever opening a window, since the other half of
    // the test below needs one.
    bool windowTried = options.headless;
    std::size_t javaEventsSeen = 0;
    while (!exitCode) {
      // An interrupt stops the flow between frames, before its clean-up.
      if (cli_conventions::InterruptRequested()) cli_conventions::ParkForInterrupt();
      engine.Step();
      // Two cases lead here: no attempt yet, repeated each frame until a UI root exists, or the
      // root the window showed is gone, as after a scene change. If the window fails to open,
      // windowTried is already true and it is not tried again.
      if (!windowTried || (window && windowRoot.expired())) {
        if (auto* root = engine.FindObjectOfType<host::ui::UIRoot>()) {
          windowTried = true;
          if (!window) {
            window = host::ui::UIWindow::Open("hybrid-boot", host::Application::screenWidth(),
                                              host::Application::screenHeight());
          }
          if (window) {
            window->Detach();
            if (!windowRenderer)
              windowRenderer = std::make_unique<host::ui::UIRenderer>(host::Application::screenWidth(),
                                                                      host::Application::screenHeight());
            window->AttachTo(engine, *root->gameObject(), *windowRenderer,
                             root->gameObject()->GetComponent<host::ui::UICamera>());
            windowRoot = root->gameObjectPtr();
          }
        }
      }
      if (options.fixedStep > 0) {
        // Frames do not wait for real time, but work done in real time
        // (requests, file flushes and copies on worker threads) gets a
        // moment of it each frame, so it ends in about the frames it would
        // end in at normal speed.
        if (auto* pump = engine.FindService<host::WebRequestPump>(); pump && pump->activeCount() > 0) {
          pump->WaitForActivity(0.02);
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      // What the simulated Java side was asked: analytics events, installs.
      const std::vector<host::JavaSideEvent> javaEvents = side->Events();
      // Events() gives the whole list each time, so the index marks where the last frame stopped:
      // with 3 seen and 5 in the list, entries 3 and 4 are handled. This relies on the list only
      // growing.
      for (; javaEventsSeen < javaEvents.size(); ++javaEventsSeen) {
        const host::JavaSideEvent& e = javaEvents[javaEventsSeen];
        if (e.method == "LogPlayerDataWithType" && !e.args.empty()) events.Event(e.args[0]);
        if (e.method == "Install" && !e.args.empty()) {
          events.Install(e.args[0]);
          if (!exitCode) exitCode = kExitInstall;
        }
      }
      // Comes after the step and before the exit test, so a box that nobody can answer is still
      // pictured before the run ends. The flag is cleared even without a UI root; that change then
      // gets no picture.
      if (options.screenshotDir && screenshotDue) {
        screenshotDue = false;
        if (auto* root = engine.FindObjectOfType<host::ui::UIRoot>()) {
          if (!renderer)
            renderer = std::make_unique<host::ui::UIRenderer>(host::Application::screenWidth(),
                                                              host::Application::screenHeight());
          renderer->Render(*root->gameObject());
          char name[32];
          // Counts from 1, so files sort in the order they were taken: 0001-Update-1-2-50.png.
          std::snprintf(name, sizeof name, "%04d-", ++screenshotCount);
          const std::string path = *options.screenshotDir + "/" + name + SafeName(lastTitle) + ".png";
          if (!renderer->WritePNG(path)) std::fprintf(stderr, "hybrid-boot: cannot write %s\n", path.c_str());
        }
      }
      // Leaves before the tests below, which would overwrite the code already chosen.
      if (exitCode) break;
      if (host::Application::quitRequested()) {
        exitCode = boxShown ? kExitQuitByBox : kExitFailed;
        break;
      }
      if (engine.IsQuitRequested()) {  // the window was closed
        exitCode = kExitOk;
        break;
      }
      // Measured on the engine's time, not the wall clock: with --fixed-step 0.05, a --timeout of
      // 10 passes after about 200 frames, however fast they run.
      if (options.timeout > 0 && host::Time::realtimeSinceStartupAsDouble() >= options.timeout) {
        std::fprintf(stderr, "hybrid-boot: no end after %g seconds (--timeout)\n", options.timeout);
        exitCode = kExitTimeout;
      }
    }
    // The game ends: a link to the game hall the game code opened announces
    // the exit and closes (within about a second, also for a hall that has
    // stopped reading).
    if (hybrid::QQGameMgr::HasInst()) hybrid::QQGameMgr::Inst()->OnDestroy();
    // The window was attached with a reference to windowRenderer, so it lets go before that
    // renderer is destroyed at the end of the block.
    if (window) window->Detach();
    window.reset();
    // sets and options.sets share their indexes, so the message can show the text as it was typed.
    for (std::size_t i = 0; i < sets.size(); ++i) {
      if (!applied[i]) std::fprintf(stderr, "hybrid-boot: --set %s matched no component\n", options.sets[i].c_str());
    }
    // These handlers refer to events, exitCode and other locals, and the engine is left standing,
    // so they are removed before those locals go.
    hybrid::ScreenEvents::ClearAll();
    hybrid::CAppCore::s_dgStateEntered = nullptr;
    hybrid::HybridInitSplit::s_dgOnLoad = nullptr;
    hybrid::StartupLinks::ResetForTests();
    hybrid::XFileThread::Inst().Flush();
  }
  side.reset();
  // Each way out of the loop has set exitCode. Quit is written after the handlers are gone and
  // before Close, which makes it the last event.
  events.Quit(*exitCode);
  events.Close();
  return *exitCode;
}

}  // namespace hybrid_boot
