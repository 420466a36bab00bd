// The window presenter: headless without a display, and under a real X
// server (Xvfb, started here on a display it picks itself) a window that
// opens, shows the rendered frame, and passes a synthetic click through the
// input camera to a button.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/platform/log.h"
#include "host/ui/ui_button.h"
#include "host/ui/ui_camera.h"
#include "host/ui/ui_renderer.h"
#include "host/ui/ui_window.h"
#include "ui_test_support.h"

extern char** environ;

namespace ui_window_test {

using namespace host;
using namespace host::ui;

// Sets or clears environment variables for the life of the object.
class ScopedEnv {
 public:
  void Set(const char* name, const char* value) {
    Remember(name);
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  void Remember(const char* name) {
    for (auto& s : saved_)
      if (s.first == name) return;
    const char* v = std::getenv(name);
    saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An Xvfb server on a free display: Xvfb picks the number and writes it to
// a pipe once it accepts connections.
class XvfbServer {
 public:
  static std::string Binary() {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
      std::string p = std::string(dir) + "Xvfb";
      if (access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
  }

  // Starts it; an empty display on failure.
  std::string Start(const std::string& binary) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args{binary, "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24",
                                  "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      close(fds[0]);
      return {};
    }
    // The display number and a line end, within 20 s of real time (a server
    // starting is outside the engine's clock).
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 20000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
  }

  ~XvfbServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

class UiWindowTest : public host::ui_test_support::UiFixture {};

TEST_F(UiWindowTest, WithoutADisplayRunsHeadlessAndSaysSo) {
  ScopedEnv env;
  env.Set("DISPLAY", nullptr);
  env.Set("WAYLAND_DISPLAY", nullptr);
  env.Set("SDL_VIDEODRIVER", nullptr);
  std::vector<std::string> lines;
  Debug::SetConsoleEnabled(false);
  const int token = Debug::AddHandler([&](const std::string& m, const std::string&, LogType) { lines.push_back(m); });
  EXPECT_FALSE(UIWindow::DisplayAvailable());
  EXPECT_EQ(UIWindow::Open("headless", 320, 180), nullptr);
  Debug::RemoveHandler(token);
  Debug::SetConsoleEnabled(true);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "UIWindow: no display, running headless"), lines.end());
}

TEST_F(UiWindowTest, RefusesSizesNoScreenHas) {
  Debug::SetConsoleEnabled(false);
  int warnings = 0;
  const int token = Debug::AddHandler([&](const std::string&, const std::string&, LogType t) { warnings += t == LogType::Warning; });
  EXPECT_EQ(UIWindow::Open("zero", 0, 100), nullptr);
  EXPECT_EQ(UIWindow::Open("huge", 100000, 100), nullptr);
  Debug::RemoveHandler(token);
  Debug::SetConsoleEnabled(true);
  EXPECT_EQ(warnings, 2);
}

TEST_F(UiWindowTest, UnderXvfbAWindowShowsTheFrameAndAClickReachesAButton) {
  const std::string xvfb = XvfbServer::Binary();
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the real-window test is skipped";
  XvfbServer server;
  const std::string display = server.Start(xvfb);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  ScopedEnv env;
  env.Set("DISPLAY", display.c_str());
  env.Set("WAYLAND_DISPLAY", nullptr);
  env.Set("SDL_VIDEODRIVER", "x11");

  // A dark screen with an orange button left of the centre.
  auto rootGo = MakeRoot(320, 180);
  root->minimumHeight = 2;
  root->UpdateScale(false);
  auto* camera = rootGo->AddComponent<UICamera>();
  auto* face = Add<UIColorQuad>(rootGo.get(), "ok", -60, 0, 80, 40, {1, 0.5f, 0, 1});
  face->gameObject()->AddComponent<UIBoxCollider>();
  auto* button = face->gameObject()->AddComponent<UIButton>();
  int clicks = 0;
  button->onClick.Add([&] { ++clicks; });
  UIRenderer renderer(320, 180);
  renderer.clearColor = {0.1f, 0.1f, 0.2f, 1};

  auto window = UIWindow::Open("Hybrid UI test", 320, 180);
  ASSERT_NE(window, nullptr) << "no window on " << display;
  EXPECT_EQ(window->width(), 320);
  window->AttachTo(engine, *rootGo, renderer, camera);
  engine.Step();
  ASSERT_GE(window->presentedFrames(), 1);
  // What the window shows: the button at pixel (100, 90), the background
  // elsewhere.
  const auto onButton = window->ShownPixel(100, 90);
  EXPECT_EQ(onButton[0], 255);
  EXPECT_NEAR(onButton[1], 128, 2);
  EXPECT_EQ(onButton[2], 0);
  const auto off = window->ShownPixel(250, 30);
  EXPECT_NEAR(off[0], 26, 2);
  EXPECT_NEAR(off[2], 51, 2);

  // A click through the window system's queue.
  window->PushSyntheticClick({100, 90});
  engine.Step();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button->state(), UIButton::State::Hover) << "the pointer stayed over it";
  // The hover look is what the window shows next.
  engine.Step();
  EXPECT_NE(window->ShownPixel(100, 90), onButton);
  // A click beside it does nothing.
  window->PushSyntheticClick({250, 30});
  engine.Step();
  EXPECT_EQ(clicks, 1);
  // Keys reach the camera's notifications.
  std::vector<std::string> keys;
  const int token = UICamera::onNotify().Add([&](GameObject*, const std::string& name, const std::string& arg) {
    if (name == "OnKey") keys.push_back(arg);
  });
  window->PushSyntheticKey("Return");
  engine.Step();
  UICamera::onNotify().Remove(token);
  EXPECT_EQ(keys, (std::vector<std::string>{"Return"}));
  window->Detach();
}

}  // namespace ui_window_test
