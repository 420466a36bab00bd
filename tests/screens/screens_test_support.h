// Helpers of the start-up screen tests: an engine on the manual clock with a
// 1280 x 720 screen, folders of a small deployment in a temporary folder
// (the start-up strings from fixtures/data, images written by the test into
// the packaged folder), the fixture scene documents, frame stepping that
// lets local image reads arrive, clicks through the input camera and
// screenshots.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/assets/image_codec.h"
#include "host/core/engine.h"
#include "host/net/web_request_pump.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/scene/document.h"
#include "host/time/clock.h"
#include "host/ui/ui_camera.h"
#include "host/ui/ui_renderer.h"
#include "host/ui/ui_widget.h"
#include "hybrid/channel/config/config_hybrid_pre.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/screens/screen_events.h"
#include "hybrid/tables/file_middle/path_transforms.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "hybrid/update/paths/app_path.h"
#include "tests/foundation/daily_log_support.h"

namespace screens_test_support {

namespace fs = std::filesystem;
using Px = std::array<uint8_t, 4>;

inline fs::path FixturePath(const std::string& name) {
  return fs::path(HYBRID_SOURCE_DIR) / "tests/screens/fixtures" / name;
}

inline nlohmann::json ReadJsonFile(const fs::path& p) {
  std::ifstream in(p);
  return nlohmann::json::parse(in);
}

// Collects warnings and plain console lines while alive; the console is
// muted meanwhile.
class ConsoleCapture {
 public:
  ConsoleCapture() {
    host::Debug::SetConsoleEnabled(false);
    token_ = host::Debug::AddHandler([this](const std::string& m, const std::string&, host::LogType t) {
      if (t == host::LogType::Warning) warnings.push_back(m);
      if (t == host::LogType::Log) lines.push_back(m);
      if (t == host::LogType::Error || t == host::LogType::Exception) errors.push_back(m);
    });
  }
  ~ConsoleCapture() {
    host::Debug::RemoveHandler(token_);
    host::Debug::SetConsoleEnabled(true);
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  bool AnyWarningHas(const std::string& part) const {
    for (const auto& w : warnings)
      if (w.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> warnings, lines, errors;

 private:
  int token_ = 0;
};

class ScreensFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("screens_test_" + std::to_string(::getpid()) + "_" +
                                         std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::remove_all(root_);
    fs::create_directories(packaged() / "GameTexture");
    fs::create_directories(root_ / "persistent");
    fs::create_directories(root_ / "cache");
    fs::copy(FixturePath("data"), root_ / "data", fs::copy_options::recursive);
    host::AppSettings settings;
    settings.dataPath = (root_ / "data").string();
    settings.streamingAssetsPath = packaged().string();
    settings.persistentDataPath = (root_ / "persistent").string();
    settings.temporaryCachePath = (root_ / "cache").string();
    settings.screenWidth = 1280;
    settings.screenHeight = 720;
    host::Application::Configure(settings);
    engine_ = std::make_unique<host::Engine>(clock_);
    hybrid::XTFile::s_bIsThread = false;
    hybrid::TCFC::SetAtuditMode(hybrid::TCFC::EM_AuditMode::Custom);
    auto* strings = hybrid::CTBLInfo_BaseStatic::Inst();
    strings->SetLanguage(hybrid::EM_Language::Simplified);
    strings->LoadString(hybrid::CTBLInfo_BaseStatic::kStaticStringPath, false);
  }

  void TearDown() override {
    hybrid::ScreenEvents::ClearAll();
    engine_.reset();
    hybrid::CTBLInfo_BaseStatic::s_dgSplashTitles = nullptr;
    hybrid::CTBLInfo_BaseStatic::Destroy();
    hybrid::Config_HybridPre::Destroy();
    hybrid::TCFC::SetAtuditMode(hybrid::TCFC::EM_AuditMode::Custom);
    hybrid::XTFile::s_bIsThread = true;
    hybrid::AppPath::ResetForTests();
    host::Application::ResetForTests();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path packaged() const { return root_ / "packaged"; }

  // Everything the daily log files of the run hold so far, as text.
  std::string LogText() const {
    return daily_log_support::DailyLogText(root_ / "cache");
  }

  // A solid PNG image in the packaged folder, e.g. "GameTexture/loading.png".
  void WriteImage(const std::string& relative, int w, int h, Px rgba) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) std::copy(rgba.begin(), rgba.end(), pixels.begin() + i);
    ASSERT_TRUE(host::WritePNGFile((packaged() / relative).string(), w, h, pixels));
  }
  void WriteBytes(const std::string& relative, const std::string& bytes) {
    std::ofstream(packaged() / relative, std::ios::binary) << bytes;
  }

  // Builds a fixture scene; uiRoot is its "UI Root".
  void LoadScene(const std::string& name) {
    roots_ = host::BuildDocument(ReadJsonFile(FixturePath(name)));
    uiRoot = engine_->Find("UI Root");
    ASSERT_NE(uiRoot, nullptr);
  }

  // One frame; local image reads in flight are given time to arrive first,
  // so a frame sees what a real frame rate would.
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      auto& pump = host::WebRequestPump::Of(*engine_);
      if (pump.activeCount() > 0) pump.WaitForActivity(2.0);
      engine_->Step();
    }
  }
  void StepSeconds(double seconds) { Step(static_cast<int>(seconds / clock_.FrameDelta() + 0.5)); }
  // Steps until `done` holds, at most `maxFrames`; false when it never did.
  bool StepUntil(const std::function<bool()>& done, int maxFrames = 600) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }

  // An object by path below the UI root ("MsgBox/Buttons/OK").
  host::GameObject* Find(const std::string& path) const { return uiRoot->transform().Find(path); }

  // Press and release on the centre of the widget of `path`, through the
  // input camera (masks and depth apply).
  void Click(const std::string& path) {
    host::GameObject* go = Find(path);
    ASSERT_NE(go, nullptr) << path;
    auto* widget = go->GetComponent<host::ui::UIWidget>();
    ASSERT_NE(widget, nullptr) << path;
    const auto corners = widget->worldCorners();
    const host::Vector3 mid{(corners[0].x + corners[2].x) / 2, (corners[0].y + corners[2].y) / 2, 0};
    host::ui::UIRenderer mapper(1280, 720);
    const host::Vector2 pixel = mapper.WorldToPixel(mid);
    auto* camera = uiRoot->GetComponent<host::ui::UICamera>();
    ASSERT_NE(camera, nullptr);
    camera->PointerMove(pixel);
    camera->PointerDown(pixel);
    camera->PointerUp(pixel);
  }

  // The screen as the renderer draws it now.
  host::Image Render() {
    host::ui::UIRenderer renderer(1280, 720);
    renderer.Render(*uiRoot);
    return renderer.Capture();
  }

  static Px PixelOf(const host::Image& img, int x, int y) {
    const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  static int CountIn(const host::Image& img, int x0, int y0, int x1, int y1, const std::function<bool(const Px&)>& pred) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (pred(PixelOf(img, x, y))) ++n;
    return n;
  }

  host::ManualClock clock_;
  std::unique_ptr<host::Engine> engine_;
  std::vector<std::shared_ptr<host::GameObject>> roots_;
  host::GameObject* uiRoot = nullptr;

 private:
  fs::path root_;
};

}  // namespace screens_test_support
