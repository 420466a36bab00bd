// hybrid-screens as its users run it: the test scene of the loading screen
// with a message box, fields set and clicks given on the command line, the
// PNG it writes, what it prints, its exit codes and its private folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/assets/image_codec.h"

// Runs the built hybrid-screens program as a child process and checks its exit code, its printed
// JSON, its error text and the PNG it leaves. Arguments pass through Render or Run to Start, which
// spawns the child, and Wait, which reaps it and reads back the two redirected streams; Shot then
// decodes the image. All of this shares one directory per test, with a tmp folder inside that the
// child gets as TMPDIR, so leftovers can be seen. A Start needs its Wait before a next run, since
// each run truncates the same stream files.
extern char** environ;

namespace screens_tool_test {

namespace fs = std::filesystem;
using Px = std::array<uint8_t, 4>;

struct ToolRun {
  int code = -1;
  std::string out, err;
};

class ScreensToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes that run side by side out of each
    // other's files.
    dir_ = fs::temp_directory_path() / ("screens_tool_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
  }
  void TearDown() override {
    // The error_code form keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static std::string Fixture(const std::string& name) {
    return std::string(HYBRID_SOURCE_DIR) + "/tests/screens/fixtures/" + name;
  }
  std::string Out(const std::string& name = "shot.png") const { return (dir_ / name).string(); }

  pid_t Start(std::vector<std::string> args) {
    // This must come before the pointers are collected: an insert moves the strings, and argv
    // would point at stale memory.
    args.insert(args.begin(), std::string(HYBRID_BINARY_DIR) + "/hybrid-screens");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{"TMPDIR=" + (dir_ / "tmp").string()};
    // The inherited TMPDIR is dropped, so the child sees just the one set above and its private
    // folder lands inside dir_.
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string_view(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
    // Pointers are taken only once env has stopped growing, because a reallocation would move
    // short strings together with their characters.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (dir_ / "stdout.txt").string(), err = (dir_ / "stderr.txt").string();
    // O_TRUNC matters for tests that run the tool several times: a shorter output would otherwise
    // keep the tail of the one before.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  // Blocks until the child has ended, so both stream files are complete when they are read.
  ToolRun Wait(pid_t pid) {
    ToolRun r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal is mapped as shells do it: signal 9 gives 128 + 9 = 137, which no expected
    // code in these tests equals.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = Slurp(dir_ / "stdout.txt");
    r.err = Slurp(dir_ / "stderr.txt");
    return r;
  }
  ToolRun Run(std::vector<std::string> args) { return Wait(Start(std::move(args))); }
  // The usual render of the test scene, with more arguments.
  ToolRun Render(std::vector<std::string> more = {}) {
    std::vector<std::string> args{"render", "--scene", Fixture("loading_msgbox_scene.json"), "--data",
                                  Fixture("data"), "--out", Out()};
    // Extra arguments follow the defaults, so a test can add options but not take away the scene,
    // data or output.
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }

  // A file that cannot be opened reads as an empty string, so a missing output shows up in the
  // caller's check and not here.
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A PNG that does not decode is recorded as a failure and an empty Image is returned, since this
  // function cannot stop the test itself.
  host::Image Shot() const {
    const std::string bytes = Slurp(Out());
    auto img = host::DecodePNG(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(img.has_value());
    return img ? *img : host::Image{};
  }
  // Counts over half-open ranges: x from 190 to 640 covers 450 columns. Nothing is clamped, so the
  // rectangle must lie inside the image. At width 1280, pixel (190, 632) starts at byte (632 *
  // 1280 + 190) * 4 = 3236600.
  static int Count(const host::Image& img, int x0, int y0, int x1, int y1, bool (*pred)(const uint8_t*)) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (pred(&img.rgba[(static_cast<size_t>(y) * img.width + x) * 4])) ++n;
    return n;
  }
  bool TmpIsEmpty() const { return fs::is_empty(dir_ / "tmp"); }

  fs::path dir_;
};

// Under the box's dimming the bar's green is darker: any clearly green pixel.
bool Green(const uint8_t* p) { return p[1] > 70 && p[1] > p[0] * 2 && p[1] > p[2] + 30; }
// Each bound shuts out a neighbour: white fails on blue, pure yellow on the upper green limit, red
// on the lower one.
bool Orange(const uint8_t* p) { return p[0] > 200 && p[1] > 110 && p[1] < 170 && p[2] < 60; }

TEST_F(ScreensToolTest, RendersTheLoadingScreenWithAMessageBox) {
  const ToolRun r = Render();
  ASSERT_EQ(r.code, 0) << r.err;
  const host::Image img = Shot();
  ASSERT_EQ(img.width, 1280);
  ASSERT_EQ(img.height, 720);
  // The bar at 0.5: filled from pixel 190 to 640 on its rows, not beyond.
  EXPECT_EQ(Count(img, 190, 632, 640, 648, Green), 450 * 16);
  EXPECT_EQ(Count(img, 640, 632, 1090, 648, Green), 0);
  EXPECT_GT(Count(img, 0, 0, 1280, 720, Orange), 200 * 50) << "the OK button";
  // Standard output has to be one JSON document and nothing else, or parse throws and the test
  // fails.
  const auto out = nlohmann::json::parse(r.out);
  EXPECT_EQ(out["out"], Out());
  // Without this flag the loop would pass unnoticed when no messageBox event was printed at all.
  bool box = false;
  for (const auto& e : out["events"])
    if (e["event"] == "messageBox") {
      box = true;
      EXPECT_EQ(e["cancel"], "取消") << "the cancel label from the data's strings";
      EXPECT_EQ(e["form"], 3);
    }
  EXPECT_TRUE(box);
  EXPECT_GT(out["glyphs"].get<int>(), 40);
  EXPECT_TRUE(TmpIsEmpty()) << "the private folder is removed";
}

TEST_F(ScreensToolTest, AClickOnOKAnswersAndHidesTheBox) {
  const ToolRun r = Render({"--click", "MsgBox/Buttons/OK", "--frames", "3"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The test above finds more than 10000 such pixels in the same scene, so zero means the box is
  // gone from the final image.
  EXPECT_EQ(Count(Shot(), 0, 0, 1280, 720, Orange), 0);
  const auto out = nlohmann::json::parse(r.out);
  // Counted rather than flagged: three frames are run, and the click must be answered in just one
  // of them.
  int answers = 0;
  for (const auto& e : out["events"])
    if (e["event"] == "messageBoxAnswer") {
      ++answers;
      EXPECT_EQ(e["button"], "OK");
      EXPECT_EQ(e["frame"], 1);
    }
  EXPECT_EQ(answers, 1);
}

TEST_F(ScreensToolTest, TheWaitingMaskTakesClicksMeantForTheBox) {
  const ToolRun r = Render({"--set", "CUIScreensPreview.m_bWaiting=true", "--click", "UI Root/MsgBox/Buttons/OK"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The click still ends with code 0: its target exists, but the mask gets it, so no answer may be
  // printed.
  EXPECT_EQ(r.out.find("messageBoxAnswer"), std::string::npos);
}

TEST_F(ScreensToolTest, SetTakesTextFieldsAsTextAndOtherFieldsAsJson) {
  // 123 would also parse as a JSON number; the title event below must carry it as the text "123".
  const ToolRun r = Render({"--set", "CUIScreensPreview.m_strTitle=123", "--set", "CUIScreensPreview.m_fProgress=1",
                            "--set", "CUIScreensPreview.m_bMessageBox=false", "--size", "640x360"});
  ASSERT_EQ(r.code, 0) << r.err;
  const host::Image img = Shot();
  // Half of 1280 x 720 in both directions, so the bar's left edge moves from 190 to 95 and its
  // rows from 632..648 to 316..324.
  EXPECT_EQ(img.width, 640);
  EXPECT_EQ(img.height, 360);
  EXPECT_EQ(Count(img, 0, 0, 640, 360, Orange), 0);
  const auto out = nlohmann::json::parse(r.out);
  bool title = false;
  for (const auto& e : out["events"])
    if (e["event"] == "title") title |= e["text"] == "123";
  EXPECT_TRUE(title);
  // The whole bar, at half a pixel per unit: 450 pixels wide.
  EXPECT_EQ(Count(img, 95, 316, 545, 324, Green), 450 * 8);
}

TEST_F(ScreensToolTest, ImagesComeFromThePackagedFolder) {
  fs::create_directories(dir_ / "packaged/GameTexture");
  // The vector starts zeroed, so red and green stay 0 and the loop sets just blue and alpha.
  std::vector<uint8_t> blue(32 * 18 * 4);
  for (size_t i = 0; i < blue.size(); i += 4) {
    blue[i + 2] = 220;
    blue[i + 3] = 255;
  }
  ASSERT_TRUE(host::WritePNGFile((dir_ / "packaged/GameTexture/loading.png").string(), 32, 18, blue));
  // The message box is turned off because its dimming would darken the background and the exact
  // 220 below would not hold.
  const ToolRun r = Render({"--packaged", (dir_ / "packaged").string(), "--set", "CUIScreensPreview.m_bMessageBox=false"});
  ASSERT_EQ(r.code, 0) << r.err;
  const host::Image img = Shot();
  // Pixel (20, 20), at byte (20 * 1280 + 20) * 4 = 102480.
  const uint8_t* corner = &img.rgba[(20 * 1280 + 20) * 4];
  EXPECT_EQ(corner[0], 0);
  EXPECT_EQ(corner[2], 220) << "the loading background from the packaged folder";
  EXPECT_EQ(r.err.find("loading.png could not be loaded"), std::string::npos);
}

TEST_F(ScreensToolTest, ExitCodesOfUsageErrorsAndUnknownNames) {
  struct Case {
    std::vector<std::string> more;
    int code;
    std::string says;
  };
  // Code 2 stands for a malformed argument or value, 3 for a component or field that does not
  // exist, 4 for a click that finds no usable target.
  const std::vector<Case> cases = {
      {{"--set", "NoSuchComponent.x=1"}, 3, "no component type NoSuchComponent"},
      {{"--set", "CUIScreensPreview.m_nope=1"}, 3, "has no field m_nope"},
      {{"--set", "CUILoading_Static.m_strDetail=x"}, 3, "has no field"},
      {{"--set", "no-dot"}, 2, "COMPONENT.FIELD=VALUE"},
      {{"--set", "CUIScreensPreview.m_fProgress=half"}, 2, "is not a number"},
      {{"--set", "CUIScreensPreview.m_bWaiting=1"}, 2, "is not true or false"},
      {{"--click", "MsgBox/Nothing"}, 4, "MsgBox/Nothing"},
      {{"--click", "Splash"}, 4, "is on the screen"},
      {{"--size", "big"}, 2, "WIDTHxHEIGHT"},
      {{"--size", "10x10"}, 2, "16 to 8192"},
      {{"--language", "Klingon"}, 2, "not a language"},
      {{"--frames", "0"}, 2, "--frames"},
  };
  // The cases share one directory, so the check for a missing image means something only while no
  // case in the table succeeds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.more.front() + " " + c.more.back());
    const ToolRun r = Render(c.more);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.code == 2) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line";
    }
    EXPECT_FALSE(fs::exists(Out())) << "no image on failure";
    EXPECT_TRUE(TmpIsEmpty());
  }
  // Goes through Run because Render would supply the scene.
  EXPECT_EQ(Run({"render", "--data", Fixture("data"), "--out", Out()}).code, 2) << "no --scene";
  const ToolRun help = Run({"render", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--click"), std::string::npos);
  const ToolRun top = Run({"--help"});
  EXPECT_NE(top.out.find("Exit codes"), std::string::npos);
  const ToolRun version = Run({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_NE(version.out.find("hybrid-screens "), std::string::npos);
}

TEST_F(ScreensToolTest, ABrokenSceneIsReportedWithoutAnImage) {
  // The temporary stream is closed at the end of the statement, so the file is fully written
  // before the child starts.
  std::ofstream(dir_ / "broken.json") << "{\"objects\": [ {\"id\": 1, \"name\": \"x\", \"components\": "
                                         "[{\"id\": 2, \"type\": \"NoSuchType\"}]} ]}";
  const ToolRun r = Run({"render", "--scene", (dir_ / "broken.json").string(), "--data", Fixture("data"), "--out", Out()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("could not be built"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Out()));
  std::ofstream(dir_ / "text.json") << "not json";
  EXPECT_EQ(Run({"render", "--scene", (dir_ / "text.json").string(), "--data", Fixture("data"), "--out", Out()}).code, 1);
  EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(ScreensToolTest, InterruptedRunRemovesItsPrivateFolder) {
  // So many frames keep the child busy long enough for the signal to reach it mid-run.
  const pid_t pid = Start({"render", "--scene", Fixture("loading_msgbox_scene.json"), "--data", Fixture("data"),
                           "--frames", "100000", "--out", Out()});
  // Wait (bounded) until the run has made its private folder.
  for (int i = 0; i < 500 && TmpIsEmpty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(TmpIsEmpty());
  ::kill(pid, SIGINT);
  const ToolRun r = Wait(pid);
  // A child killed outright by SIGINT would also give 128 + 2 = 130, so the message and the
  // emptied folder are what prove that it ended in an orderly way.
  EXPECT_EQ(r.code, 130);
  EXPECT_NE(r.err.find("hybrid-screens: interrupted"), std::string::npos);
  EXPECT_TRUE(TmpIsEmpty());
  EXPECT_FALSE(fs::exists(Out()));
}

}  // namespace screens_tool_test
