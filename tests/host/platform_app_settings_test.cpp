/*
 * Checks how application settings are read from command-line flags and from a JSON document, and
 * how the two sources combine. The parser tests use in-memory input and inspect the AppSettings it
 * fills. The resolve tests write real files under a temporary folder, merge them with the
 * arguments, and in some cases hand the result to Application::Configure. Configure changes
 * process-wide state, so tests that call it have to reset Application before the next test runs.
 */
#include "host/platform/app_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/assets/image_codec.h"
#include "host/net/download_handler.h"
#include "host/platform/application.h"
#include "tests/host/platform_test_support.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFile;

// Builds an argv with a program name in slot 0, so two arguments give a count of 3. The pointers
// borrow from args, which is taken by value and lives until the call returns.
bool Parse(std::vector<std::string> args, AppSettings& out, std::string* error = nullptr) {
  std::vector<const char*> argv{"hybrid-boot"};
  for (auto& a : args) argv.push_back(a.c_str());
  return ParseAppArgs(static_cast<int>(argv.size()), argv.data(), out, error);
}

TEST(ParseAppArgs, ReadsEveryFlagInBothForms) {
  AppSettings s;
  // Flags alternate between "--name value" and "--name=value". The final "-1" must be read as the
  // value of --sleep-timeout even though it starts with a dash.
  ASSERT_TRUE(Parse({"--data", "d", "--packaged=p", "--persistent", "pe", "--cache=c", "--settings", "s.json",
                     "--platform", "Android", "--language=German", "--device-model", "Pixel 7",
                     "--operating-system=Android OS 14", "--screen-width", "1080", "--screen-height=2400",
                     "--development-build", "false", "--identifier", "com.example.game", "--app-version=1.2.0",
                     "--reachability", "ReachableViaCarrierDataNetwork", "--sleep-timeout", "-1"},
                    s));
  EXPECT_EQ(s.dataPath, "d");
  EXPECT_EQ(s.streamingAssetsPath, "p");
  EXPECT_EQ(s.persistentDataPath, "pe");
  EXPECT_EQ(s.temporaryCachePath, "c");
  EXPECT_EQ(s.settingsFile, "s.json");
  EXPECT_EQ(s.platform, RuntimePlatform::Android);
  EXPECT_EQ(s.language, SystemLanguage::German);
  EXPECT_EQ(s.deviceModel, "Pixel 7");
  EXPECT_EQ(s.operatingSystem, "Android OS 14");
  EXPECT_EQ(s.screenWidth, 1080);
  EXPECT_EQ(s.screenHeight, 2400);
  EXPECT_EQ(s.developmentBuild, false);
  EXPECT_EQ(s.identifier, "com.example.game");
  EXPECT_EQ(s.version, "1.2.0");
  EXPECT_EQ(s.internetReachability, NetworkReachability::ReachableViaCarrierDataNetwork);
  EXPECT_EQ(s.sleepTimeout, SleepTimeout::NeverSleep);
}

TEST(ParseAppArgs, LeavesThePlayersOwnArgumentsAlone) {
  AppSettings s;
  // Unknown flags and loose words are skipped without failing the parse. With --cache next,
  // --development-build must count as true and leave that flag unconsumed, whereas in the test
  // above it takes the following "false" as its value.
  ASSERT_TRUE(Parse({"--demo", "--screenshot", "out.png", "--development-build", "--cache", "c", "extra"}, s));
  EXPECT_EQ(s.developmentBuild, true);  // a bare switch
  EXPECT_EQ(s.temporaryCachePath, "c");
  // False here means that the field was never set, which is different from being set to an empty
  // string.
  EXPECT_FALSE(s.dataPath);
  EXPECT_FALSE(s.platform);
}

TEST(ParseAppArgs, RejectsBadValuesAndChangesNothing) {
  // Pairs bad arguments with the flag name the error must mention. The values cover a missing or
  // empty value, wrong letter case ("english"), trailing characters ("12x"), zero, and a number
  // too large for a 32-bit int.
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {{"--data"}, "--data"},
      {{"--data="}, "--data"},
      {{"--platform", "Windows"}, "--platform"},
      {{"--language", "english"}, "--language"},
      {{"--screen-width", "0"}, "--screen-width"},
      {{"--screen-height", "12x"}, "--screen-height"},
      {{"--screen-width", "99999999999"}, "--screen-width"},
      {{"--development-build=maybe"}, "--development-build"},
      {{"--reachability", "Wifi"}, "--reachability"},
      {{"--sleep-timeout", "soon"}, "--sleep-timeout"},
  };
  for (const auto& c : cases) {
    AppSettings s;
    s.identifier = "kept";
    // A valid --cache comes before each bad flag, so a parser that stored values as it went would
    // leave temporaryCachePath set. Results may reach the caller's settings only after every
    // argument has been accepted.
    std::vector<std::string> args = {"--cache", "c"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string error;
    EXPECT_FALSE(Parse(args, s, &error)) << c.args[0];
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    EXPECT_FALSE(s.temporaryCachePath) << "a failed parse must not change the settings";
    EXPECT_EQ(s.identifier, "kept");
  }
}

TEST(AppSettingsFromJson, ReadsTheApplicationObject) {
  auto doc = nlohmann::json::parse(R"({
    "addresses": {"ignored": true},
    "application": {
      "packaged": "../packaged", "persistent": "/abs/persistent", "cache": "cache",
      "platform": "IPhonePlayer", "language": "ChineseTraditional",
      "deviceModel": "iPhone15,2", "operatingSystem": "iOS 17.0",
      "screenWidth": 1179, "screenHeight": 2556, "developmentBuild": true,
      "identifier": "com.example.game", "version": "2.0.1",
      "internetReachability": "NotReachable", "sleepTimeout": 30
    }})");
  AppSettings s;
  std::string error;
  // The second argument is the base for relative paths: "../packaged" under "/deploy/data"
  // normalises to "/deploy/packaged", while the absolute persistent path is kept as it is.
  ASSERT_TRUE(AppSettingsFromJson(doc, "/deploy/data", s, &error)) << error;
  EXPECT_EQ(s.streamingAssetsPath, "/deploy/packaged");
  EXPECT_EQ(s.persistentDataPath, "/abs/persistent");
  EXPECT_EQ(s.temporaryCachePath, "/deploy/data/cache");
  EXPECT_EQ(s.platform, RuntimePlatform::IPhonePlayer);
  EXPECT_EQ(s.language, SystemLanguage::ChineseTraditional);
  EXPECT_EQ(s.deviceModel, "iPhone15,2");
  EXPECT_EQ(s.operatingSystem, "iOS 17.0");
  EXPECT_EQ(s.screenWidth, 1179);
  EXPECT_EQ(s.screenHeight, 2556);
  EXPECT_EQ(s.developmentBuild, true);
  EXPECT_EQ(s.identifier, "com.example.game");
  EXPECT_EQ(s.version, "2.0.1");
  EXPECT_EQ(s.internetReachability, NetworkReachability::NotReachable);
  EXPECT_EQ(s.sleepTimeout, 30);

  // A document without an "application" object counts as success and sets nothing, unlike one
  // where that key holds the wrong type.
  AppSettings none;
  EXPECT_TRUE(AppSettingsFromJson(nlohmann::json::parse(R"({"other": 1})"), "/d", none));
  EXPECT_FALSE(none.platform);
}

TEST(AppSettingsFromJson, RejectsValuesOfTheWrongShape) {
  // Each text is valid JSON, so the refusal comes from the settings reader and not from
  // json::parse. 3000000000 is above the 32-bit int maximum of 2147483647, and 1.5 must be
  // refused, not rounded.
  const char* bad[] = {
      R"([])",
      R"({"application": 5})",
      R"({"application": {"platform": "Windows"}})",
      R"({"application": {"platform": 2}})",
      R"({"application": {"language": "Klingon"}})",
      R"({"application": {"screenWidth": "1280"}})",
      R"({"application": {"screenWidth": -5}})",
      R"({"application": {"screenHeight": 3000000000}})",
      R"({"application": {"screenHeight": 1.5}})",
      R"({"application": {"developmentBuild": "yes"}})",
      R"({"application": {"persistent": ""}})",
      R"({"application": {"cache": 7}})",
      R"({"application": {"internetReachability": "Wifi"}})",
  };
  for (const char* text : bad) {
    AppSettings s;
    s.identifier = "kept";
    std::string error;
    EXPECT_FALSE(AppSettingsFromJson(nlohmann::json::parse(text), "/d", s, &error)) << text;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(s.identifier, "kept") << text;
    EXPECT_FALSE(s.platform) << text;
  }
}

TEST(LoadAppSettingsFile, ReportsUnreadableFiles) {
  TempDir dir;
  AppSettings s;
  std::string error;
  EXPECT_FALSE(LoadAppSettingsFile(dir / "missing.json", s, &error));
  EXPECT_NE(error.find("missing.json"), std::string::npos);
  // Broken syntax has to come back as false with a message, not as an exception that escapes to
  // the caller.
  WriteFile(dir / "broken.json", R"({"application": {)");
  EXPECT_FALSE(LoadAppSettingsFile(dir / "broken.json", s, &error));
  EXPECT_NE(error.find("not valid JSON"), std::string::npos);
}

// Resets on both sides of a test, so neither an earlier test's configuration nor this one's leaks
// across. TearDown runs before dir is destroyed, while the configured paths still refer to it.
class ResolveAppSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { Application::ResetForTests(); }
  void TearDown() override { Application::ResetForTests(); }
  TempDir dir;
};

TEST_F(ResolveAppSettingsTest, CommandLineOverridesTheDataFoldersSettings) {
  // No --settings flag is passed below, so this file is found by its place in the data folder. Its
  // relative paths start from that folder, which puts "../persistent" beside data.
  WriteFile(dir / "data/settings.json", R"({"application": {
      "packaged": "../packaged", "persistent": "../persistent", "cache": "../cache",
      "platform": "Android", "identifier": "com.example.file", "version": "1.0.0"}})");
  AppSettings s;
  std::string error;
  // Cache and version appear in both sources and must come from here; platform and identifier
  // appear only in the file and must survive the merge.
  std::vector<std::string> args = {"--data", dir / "data", "--cache", dir / "elsewhere", "--app-version=1.1.0"};
  ASSERT_TRUE([&] {
    std::vector<const char*> argv{"hybrid-boot"};
    for (auto& a : args) argv.push_back(a.c_str());
    return ResolveAppSettings(static_cast<int>(argv.size()), argv.data(), s, &error);
  }()) << error;
  EXPECT_EQ(s.platform, RuntimePlatform::Android);
  EXPECT_EQ(s.identifier, "com.example.file");
  EXPECT_EQ(s.version, "1.1.0");
  EXPECT_EQ(s.temporaryCachePath, dir / "elsewhere");

  Application::Configure(s);
  // Application reports absolute, normalised paths with forward slashes, so the expected root is
  // built in the same form before the suffixes are added.
  std::string root = fs::absolute(dir.path()).lexically_normal().generic_string();
  EXPECT_EQ(Application::dataPath(), root + "/data");
  EXPECT_EQ(Application::streamingAssetsPath(), root + "/packaged");
  EXPECT_EQ(Application::persistentDataPath(), root + "/persistent");
  EXPECT_EQ(Application::temporaryCachePath(), root + "/elsewhere");
  // The test itself wrote only under data, so these folders were made while the settings were
  // resolved and applied. The file's own cache choice was overridden and must leave no folder
  // behind.
  EXPECT_TRUE(fs::is_directory(dir / "persistent"));
  EXPECT_TRUE(fs::is_directory(dir / "elsewhere"));
  EXPECT_FALSE(fs::exists(dir / "cache"));
  EXPECT_EQ(Application::platform(), RuntimePlatform::Android);
}

TEST_F(ResolveAppSettingsTest, MissingDefaultFileIsFineButANamedOneMustExist) {
  std::string data = dir / "data";
  std::string missing = dir / "nope.json";
  std::string error;
  {
    AppSettings s;
    // Nothing has been written under data yet, so the default settings file is absent and the
    // arguments alone decide the result.
    const char* argv[] = {"hybrid-boot", "--data", data.c_str()};
    EXPECT_TRUE(ResolveAppSettings(3, argv, s, &error)) << error;
    EXPECT_EQ(s.dataPath, data);
  }
  {
    AppSettings s;
    const char* argv[] = {"hybrid-boot", "--data", data.c_str(), "--settings", missing.c_str()};
    EXPECT_FALSE(ResolveAppSettings(5, argv, s, &error));
  }
  {
    // Written last because the first block needs this file to be absent. Being optional does not
    // excuse bad content: once the default file exists, an invalid platform fails the whole
    // resolve.
    WriteFile(dir / "data/settings.json", R"({"application": {"platform": "Nope"}})");
    AppSettings s;
    const char* argv[] = {"hybrid-boot", "--data", data.c_str()};
    EXPECT_FALSE(ResolveAppSettings(3, argv, s, &error));
    EXPECT_NE(error.find("platform"), std::string::npos);
  }
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// The limits on outside input are settings of the deployment: the file sets
// them, the command line overrides, Configure applies them process-wide.
TEST(AppSettingsLimits, ImageAndBufferedDownloadLimitsAreSettings) {
  TempDir dir;
  WriteFile(dir / "data/settings.json",
            R"({"application": {"maxImageSize": 64, "bufferedDownloadLimitMiB": 2}})");
  const std::string data = dir / "data";
  std::vector<const char*> argv{"hybrid-boot", "--data", data.c_str(), "--max-image-size=128"};
  AppSettings s;
  std::string error;
  ASSERT_TRUE(ResolveAppSettings(static_cast<int>(argv.size()), argv.data(), s, &error)) << error;
  // Both sources give an image limit and the command line's 128 beats the file's 64; the download
  // limit comes from the file alone.
  EXPECT_EQ(s.maxImageSize, 128);
  EXPECT_EQ(s.bufferedDownloadLimitMiB, 2);

  Application::Configure(s);
  EXPECT_EQ(maxImageSize(), 128);
  // The setting is in MiB and the handler counts bytes: 2 becomes 2 << 20, or 2097152. A newly
  // built handler picks up this default.
  EXPECT_EQ(DownloadHandlerBuffer::defaultBodyLimit(), 2u << 20);
  EXPECT_EQ(DownloadHandlerBuffer().bodyLimit(), 2u << 20);
  // Both limits have setters of their own outside Application, and these accept the 0 that the
  // settings readers refuse below.
  SetMaxImageSize(0);
  DownloadHandlerBuffer::SetDefaultBodyLimit(0);
  Application::ResetForTests();

  for (const char* bad : {R"({"application": {"maxImageSize": 0}})", R"({"application": {"maxImageSize": "big"}})",
                          R"({"application": {"bufferedDownloadLimitMiB": -1}})"}) {
    AppSettings out;
    EXPECT_FALSE(AppSettingsFromJson(nlohmann::json::parse(bad), "/d", out)) << bad;
  }
  // The flag follows the same lower bound as the JSON keys, so zero is refused here too.
  AppSettings out;
  EXPECT_FALSE(Parse({"--buffered-download-limit-mib", "0"}, out));
}

}  // namespace
}  // namespace host
