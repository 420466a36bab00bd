// hybrid-screens: a preview of start-up screen scenes for the people who make
// them.
//
//   hybrid-screens render --scene FILE --data DIR [--packaged DIR]
//                  [--size 1280x720] [--set COMPONENT.FIELD=VALUE]...
//                  [--click WIDGET]... [--frames N] [--language NAME]
//                  [--io-wait SECONDS] --out FILE.png
//
// Loads the scene document FILE on a host engine with a manual clock (1/30 s
// a frame), steps N frames and writes the last one as a PNG image. DIR is a
// data directory: its built-in resources (Resources/...) answer the scene's
// {"asset": ...} references and its start-up string table
// (Resources/Static/Config/StaticString) the screens' texts in the chosen
// language. The images the screens load ("GameTexture/...") come from the
// packaged-files folder, DIR unless --packaged names another; an image that
// is missing is logged and the screens go on without it.
//
// --set changes a field of every component of that type in the document
// before it is built (VALUE is JSON, or text when it does not read as JSON or
// the field holds text): the preview driver CUIScreensPreview turns its
// fields into calls of the splash facade (title, progress, waiting, a
// message box). --click presses and releases the pointer on the middle of
// the named object ("MsgBox/Buttons/OK", a path from a root object of the
// scene, with or without the root's name) through the scene's input camera,
// so masks and depth apply as for a user; the k-th click comes after frame
// k, and at least one frame follows the last click.
//
// stdout: a JSON object with the image written and what the screens showed
// on the way (titles, progress, waiting, message boxes and their answers).
// The persistent and temporary cache folders of the run are a private
// temporary folder removed on every exit, Ctrl-C included.
//
// Exit codes: 0 written; 1 the scene could not be loaded or the image not
// written; 2 bad usage; 3 a --set names a component type that is not in the
// scene or a field it does not have; 4 a --click names an object that is not
// on the screen; 130 interrupted.
#include <CLI/CLI.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/component.h"
#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/net/web_request_pump.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/scene/document.h"
#include "host/time/clock.h"
#include "host/ui/ui_camera.h"
#include "host/ui/ui_renderer.h"
#include "host/ui/ui_root.h"
#include "host/ui/ui_widget.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/text_enum.h"
#include "hybrid/screens/msgbox/ui_msgbox_static.h"
#include "hybrid/screens/msgbox/ui_waiting_static.h"
#include "hybrid/screens/preview/ui_screens_preview.h"
#include "hybrid/screens/screen_events.h"
#include "hybrid/screens/splash/app_game_texture.h"
#include "hybrid/screens/splash/ui_loading_static.h"
#include "hybrid/screens/splash/ui_splash.h"
#include "hybrid/tables/strings/em_language.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "hybrid/update/paths/app_path.h"
#include "tools/common/cli_conventions.h"
#include "tools/common/interrupts.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr const char* kProgram = "hybrid-screens";
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUnknownField = 3;
constexpr int kNoWidget = 4;

constexpr const char* kExitCodes =
    "Exit codes: 0 written, 1 the scene could not be loaded or the image not written, 2 bad usage, 3 a --set "
    "names a component or field the scene does not have, 4 a --click names an object not on the screen, "
    "130 interrupted.\n";

// One to five decimal digits: a side of --size.
bool IsCount(const std::string& s) {
  return !s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos;
}

// A component or field name of --set: a letter or "_" first, then letters,
// digits and "_" (and "." between the parts of a nested field).
bool IsName(const std::string& s, bool dotted) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s.front())) || s.front() == '.') return false;
  for (const char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (dotted && c == '.'))) return false;
  return true;
}

int Usage(const std::string& reason) {
  cli_conventions::UsageError(kProgram, reason);
  return cli_conventions::kExitUsage;
}

struct Options {
  std::string scene, data, packaged, size = "1280x720", out, language = "Simplified";
  std::vector<std::string> sets, clicks;
  int frames = 30;
  double ioWait = 2.0;
  int width = 1280, height = 720;
};

struct FieldSet {
  std::string component, field, value;
};

// The private folder of the run (persistent data and temporary cache).
std::string g_privateDir;

// An interrupt asks the frame loop to stop (g_stop); the loop parks itself
// between frames (g_parked) so nothing writes into the private folder while
// it is removed.
std::atomic<bool> g_stop{false};
std::atomic<bool> g_parked{false};

void RemovePrivateDir() {
  if (g_privateDir.empty()) return;
  std::error_code ec;
  fs::remove_all(g_privateDir, ec);
}

// The interrupt watcher's clean-up: stop the frames, then remove the folder.
void StopAndRemovePrivateDir() {
  g_stop = true;
  for (int i = 0; i < 200 && !g_parked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  RemovePrivateDir();
}

// Called by the frame loop between frames: never returns once an interrupt
// came (the watcher ends the process).
void ParkIfInterrupted() {
  if (!g_stop) return;
  g_parked = true;
  while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Refs in a default component are written as null; plain values as JSON.
class NullCodec final : public host::RefCodec {
 public:
  nlohmann::json Encode(const std::shared_ptr<host::Object>&) override { return nullptr; }
  std::shared_ptr<host::Object> Decode(const nlohmann::json&) override { return nullptr; }
};

// The default fields of a component type, or nullopt for an unknown type.
std::optional<nlohmann::json> DefaultFields(const std::string& type) {
  auto component = host::ComponentRegistry::Create(type);
  if (!component) return std::nullopt;
  nlohmann::json fields = nlohmann::json::object();
  NullCodec codec;
  host::FieldVisitor writer(host::FieldVisitor::Mode::Write, fields, codec);
  component->Fields(writer);
  return fields;
}

// Applies the --set values to the document; 0 or the exit code with the
// reason on stderr.
int ApplySets(nlohmann::json& doc, const std::vector<FieldSet>& sets) {
  for (const auto& set : sets) {
    const auto defaults = DefaultFields(set.component);
    if (!defaults) {
      std::cerr << kProgram << ": --set " << set.component << "." << set.field << ": no component type "
                << set.component << " is known\n";
      return kUnknownField;
    }
    if (!defaults->contains(set.field)) {
      std::cerr << kProgram << ": --set " << set.component << "." << set.field << ": " << set.component
                << " has no field " << set.field << "\n";
      return kUnknownField;
    }
    const nlohmann::json& current = (*defaults)[set.field];
    nlohmann::json value;
    if (current.is_string()) {
      value = set.value;
    } else {
      value = nlohmann::json::parse(set.value, nullptr, false);
      if (value.is_discarded()) value = set.value;
      const char* wanted = current.is_boolean() ? "true or false"
                           : current.is_number() ? "a number"
                           : current.is_array()  ? "a JSON array"
                           : current.is_object() ? "a JSON object"
                                                 : nullptr;
      const bool fits = current.is_boolean()  ? value.is_boolean()
                        : current.is_number() ? value.is_number()
                        : current.is_array()  ? value.is_array()
                        : current.is_object() ? value.is_object()
                                              : true;
      if (!fits) {
        cli_conventions::UsageError(kProgram, "--set " + set.component + "." + set.field + ": \"" + set.value +
                                                  "\" is not " + wanted);
        return cli_conventions::kExitUsage;
      }
    }
    int changed = 0;
    if (doc.contains("objects") && doc["objects"].is_array()) {
      for (auto& object : doc["objects"]) {
        if (!object.contains("components")) continue;
        for (auto& component : object["components"]) {
          if (component.value("type", std::string()) != set.component) continue;
          component["fields"][set.field] = value;
          ++changed;
        }
      }
    }
    if (changed == 0) {
      std::cerr << kProgram << ": --set " << set.component << "." << set.field << ": the scene has no "
                << set.component << "\n";
      return kUnknownField;
    }
  }
  return 0;
}

host::GameObject* FindObject(const std::vector<std::shared_ptr<host::GameObject>>& roots, const std::string& path) {
  for (const auto& root : roots) {
    const std::string name = root->Name();
    if (path == name) return root.get();
    if (path.size() > name.size() && path.compare(0, name.size(), name) == 0 && path[name.size()] == '/') {
      if (auto* found = root->transform().Find(path.substr(name.size() + 1))) return found;
    }
  }
  for (const auto& root : roots)
    if (auto* found = root->transform().Find(path)) return found;
  return nullptr;
}

// The screen pixel under the middle of an object: its widget's rectangle,
// or its position.
host::Vector2 MiddlePixel(host::GameObject& go, const host::ui::UIRenderer& renderer) {
  host::Vector3 world = go.transform().position();
  if (auto* widget = go.GetComponent<host::ui::UIWidget>()) {
    const auto c = widget->worldCorners();
    world = {(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2, 0};
  }
  return renderer.WorldToPixel(world);
}

// What the screens showed, as JSON lines for stdout.
class EventLog {
 public:
  EventLog() {
    using hybrid::ScreenEvents;
    ScreenEvents::onTitle().Add([this](const std::string& t) { Add({{"event", "title"}, {"text", t}}); });
    ScreenEvents::onDetail().Add([this](const std::string& t) { Add({{"event", "detail"}, {"text", t}}); });
    ScreenEvents::onProgress().Add(
        [this](float v, bool shown) { Add({{"event", "progress"}, {"value", v}, {"shown", shown}}); });
    ScreenEvents::onLoadingVisible().Add([this](bool on) { Add({{"event", "loading"}, {"visible", on}}); });
    ScreenEvents::onWaiting().Add([this](bool on) { Add({{"event", "waiting"}, {"visible", on}}); });
    ScreenEvents::onWaitTitle().Add([this](const std::string& t) { Add({{"event", "waitTitle"}, {"text", t}}); });
    ScreenEvents::onMessageBox().Add([this](const hybrid::MessageBoxShown& b) {
      Add({{"event", "messageBox"}, {"title", b.title}, {"text", b.text}, {"ok", b.ok}, {"cancel", b.cancel},
           {"form", b.form}});
    });
    ScreenEvents::onMessageBoxAnswer().Add(
        [this](const std::string& a) { Add({{"event", "messageBoxAnswer"}, {"button", a}}); });
  }
  ~EventLog() { hybrid::ScreenEvents::ClearAll(); }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  void SetFrame(int frame) { frame_ = frame; }
  json events = json::array();

 private:
  void Add(json e) {
    e["frame"] = frame_;
    events.push_back(std::move(e));
  }
  int frame_ = 0;
};

int Render(const Options& o, const std::vector<FieldSet>& sets) {
  nlohmann::json doc;
  {
    std::ifstream in(o.scene);
    doc = nlohmann::json::parse(in, nullptr, false);
  }
  if (doc.is_discarded() || !doc.is_object()) {
    std::cerr << kProgram << ": " << o.scene << " is not a scene document (JSON with \"objects\")\n";
    return kFailed;
  }
  if (int code = ApplySets(doc, sets); code != 0) return code;

  host::AppSettings settings;
  settings.dataPath = o.data;
  settings.streamingAssetsPath = o.packaged;
  settings.persistentDataPath = g_privateDir + "/persistent";
  settings.temporaryCachePath = g_privateDir + "/cache";
  settings.screenWidth = o.width;
  settings.screenHeight = o.height;
  fs::create_directories(*settings.persistentDataPath);
  fs::create_directories(*settings.temporaryCachePath);
  host::Application::Configure(settings);

  host::ManualClock clock(1.0 / 30.0);
  host::Engine engine(clock);
  hybrid::XTFile::s_bIsThread = false;
  auto* strings = hybrid::CTBLInfo_BaseStatic::Inst();
  strings->SetLanguage(*hybrid::TryParseEnum<hybrid::EM_Language>(o.language));
  strings->LoadString(hybrid::CTBLInfo_BaseStatic::kStaticStringPath, false);

  EventLog log;
  std::vector<std::shared_ptr<host::GameObject>> roots;
  try {
    roots = host::BuildDocument(doc);
  } catch (const std::exception& e) {
    std::cerr << kProgram << ": " << o.scene << " could not be built: " << e.what() << "\n";
    return kFailed;
  }
  std::vector<host::GameObject*> uiRoots;
  for (const auto& root : roots)
    if (root->GetComponent<host::ui::UIRoot>() != nullptr) uiRoots.push_back(root.get());
  if (uiRoots.empty()) {
    std::cerr << kProgram << ": " << o.scene << " has no UI root (an object with a UIRoot component)\n";
    return kFailed;
  }

  host::ui::UIRenderer renderer(o.width, o.height);
  auto& pump = host::WebRequestPump::Of(engine);
  const int frames = std::max<int>(o.frames, static_cast<int>(o.clicks.size()) + 1);
  size_t nextClick = 0;
  for (int frame = 1; frame <= frames; ++frame) {
    ParkIfInterrupted();
    log.SetFrame(frame);
    if (pump.activeCount() > 0) pump.WaitForActivity(o.ioWait);
    engine.Step();
    if (nextClick < o.clicks.size() && frame < frames) {
      const std::string& path = o.clicks[nextClick++];
      host::GameObject* go = FindObject(roots, path);
      if (go == nullptr || !go->activeInHierarchy()) {
        std::cerr << kProgram << ": --click " << path << ": no such object is on the screen after frame " << frame
                  << "\n";
        return kNoWidget;
      }
      auto* camera = engine.FindObjectOfType<host::ui::UICamera>();
      if (camera == nullptr) {
        std::cerr << kProgram << ": --click " << path << ": the scene has no input camera (UICamera)\n";
        return kNoWidget;
      }
      const host::Vector2 pixel = MiddlePixel(*go, renderer);
      camera->PointerMove(pixel);
      camera->PointerDown(pixel);
      camera->PointerUp(pixel);
    }
  }

  ParkIfInterrupted();
  renderer.Render(*uiRoots.front());
  for (size_t i = 1; i < uiRoots.size(); ++i) renderer.RenderOver(*uiRoots[i]);
  ParkIfInterrupted();
  if (!renderer.WritePNG(o.out)) {
    std::cerr << kProgram << ": the image could not be written to " << o.out << "\n";
    return kFailed;
  }
  json result;
  result["out"] = o.out;
  result["size"] = {o.width, o.height};
  result["frames"] = frames;
  result["glyphs"] = renderer.glyphsDrawn();
  result["events"] = log.events;
  std::cout << result.dump(1) << "\n";
  hybrid::CTBLInfo_BaseStatic::Destroy();
  return kOk;
}

std::string LanguageNames() {
  std::string names;
  for (int i = 0; i < static_cast<int>(hybrid::EM_Language::Max); ++i) {
    if (!names.empty()) names += ", ";
    names += hybrid::EnumToString(static_cast<hybrid::EM_Language>(i));
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Previews of start-up screen scenes: a scene document stepped on the manual clock, written as PNG."};
  app.footer(kExitCodes);
  app.set_version_flag("--version", std::string(kProgram) + " " + HYBRID_VERSION);
  app.require_subcommand(1);
  Options o;
  CLI::App* render = app.add_subcommand("render", "render a scene document to a PNG image");
  render->add_option("--scene", o.scene, "scene document (JSON) to load (required)")
      ->required()
      ->check(CLI::ExistingFile);
  render->add_option("--data", o.data, "data directory: built-in resources and start-up strings (required)")
      ->required()
      ->check(CLI::ExistingDirectory);
  render->add_option("--packaged", o.packaged, "packaged-files folder with GameTexture/*.png (default: the data "
                                               "directory)")
      ->check(CLI::ExistingDirectory);
  render->add_option("--size", o.size, "screen size in pixels, WIDTHxHEIGHT (default: 1280x720)");
  render->add_option("--set", o.sets, "COMPONENT.FIELD=VALUE: a field of every such component, set before the scene "
                                      "is built (repeatable)");
  render->add_option("--click", o.clicks, "object path to click, one per frame after the first (repeatable)");
  render->add_option("--frames", o.frames, "frames to step at 1/30 s (default: 30)")->check(CLI::Range(1, 100000));
  render->add_option("--language", o.language, "language of the start-up strings: " + LanguageNames() +
                                                    " (default: Simplified)");
  render->add_option("--io-wait", o.ioWait, "seconds a frame waits at most for image reads in flight (default: 2)")
      ->check(CLI::Range(0.0, 60.0));
  render->add_option("--out", o.out, "PNG file to write (required)")->required();
  if (auto code = cli_conventions::Parse(app, argc, argv, kProgram)) return *code;

  const std::size_t by = o.size.find('x');
  if (by == std::string::npos || !IsCount(o.size.substr(0, by)) || !IsCount(o.size.substr(by + 1)))
    return Usage("--size: \"" + o.size + "\" is not WIDTHxHEIGHT");
  o.width = std::stoi(o.size.substr(0, by));
  o.height = std::stoi(o.size.substr(by + 1));
  if (o.width < 16 || o.height < 16 || o.width > 8192 || o.height > 8192)
    return Usage("--size: each side must be 16 to 8192 pixels");
  const auto language = hybrid::TryParseEnum<hybrid::EM_Language>(o.language);
  if (!language || *language == hybrid::EM_Language::Initialize || *language == hybrid::EM_Language::Max ||
      !hybrid::IsEnumDefined(*language))
    return Usage("--language: not a language: \"" + o.language + "\" (one of " + LanguageNames() + ")");
  std::vector<FieldSet> sets;
  for (const auto& s : o.sets) {
    const std::size_t eq = s.find('=');
    const std::size_t dot = s.find('.');
    if (eq == std::string::npos || dot == std::string::npos || dot > eq || !IsName(s.substr(0, dot), false) ||
        !IsName(s.substr(dot + 1, eq - dot - 1), true))
      return Usage("--set: \"" + s + "\" is not COMPONENT.FIELD=VALUE");
    sets.push_back({s.substr(0, dot), s.substr(dot + 1, eq - dot - 1), s.substr(eq + 1)});
  }
  const fs::path out = fs::absolute(o.out);
  if (!fs::is_directory(out.parent_path())) return Usage("--out: the folder " + out.parent_path().string() + " does not exist");
  o.out = out.string();
  o.data = fs::absolute(o.data).string();
  o.packaged = o.packaged.empty() ? o.data : fs::absolute(o.packaged).string();

  std::string pattern = (fs::temp_directory_path() / "hybrid-screens.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::cerr << kProgram << ": no private temporary folder could be made\n";
    return kFailed;
  }
  g_privateDir = pattern;
  cli_conventions::WatchInterrupts(kProgram, StopAndRemovePrivateDir);
  int code = kFailed;
  try {
    code = Render(o, sets);
  } catch (const std::exception& e) {
    std::cerr << kProgram << ": the scene could not be rendered: " << e.what() << "\n";
    code = kFailed;
  }
  ParkIfInterrupted();
  RemovePrivateDir();
  return code;
}
