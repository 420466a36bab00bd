/*
 * Checks how JavaSideSettings is filled from JSON, either from a settings file or from an already
 * parsed value plus a base folder. Both loaders write into the caller's object, return success as
 * a bool and can put the reason for a failure into an error string. The tests hold them to one
 * rule: a key left out keeps its default, while a wrong value fails the load.
 */
#include "host/platform/java/java_side_settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/host/platform_test_support.h"

namespace host {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(JavaSideSettings, ReadsTheJavaObjectOfTheSettingsFile) {
  TempDir dir;
  // The identifier outside the "java" object must not end up in packageName, which is read from
  // inside it.
  WriteFile(dir / "data/settings.json", R"({
    "application": {"identifier": "ignored.here"},
    "java": {
      "playerClass": "org.example.Player",
      "activityClass": "org.example.PlayerActivity",
      "packageName": "org.example.game",
      "toolsClass": "org.example.Tools",
      "initResult": -2,
      "eventsFile": "events.log",
      "openUrls": true,
      "urlOpener": ["firefox", "--new-tab"],
      "installer": ["adb", "install", "-r", "{path}"],
      "externalStorageState": "removed",
      "externalStorageDirectory": "sdcard"
    }})");
  JavaSideSettings s;
  std::string error;
  ASSERT_TRUE(LoadJavaSideSettingsFile(dir / "data/settings.json", s, &error)) << error;
  EXPECT_EQ(s.playerClass, "org.example.Player");
  EXPECT_EQ(s.activityClass, "org.example.PlayerActivity");
  EXPECT_EQ(s.packageName, "org.example.game");
  EXPECT_EQ(s.toolsClass, "org.example.Tools");
  EXPECT_EQ(s.initResult, -2);
  EXPECT_EQ(s.eventsFile, "events.log");
  EXPECT_TRUE(s.openUrls);
  EXPECT_EQ(s.urlOpener, (std::vector<std::string>{"firefox", "--new-tab"}));
  EXPECT_EQ(s.installer, (std::vector<std::string>{"adb", "install", "-r", "{path}"}));
  EXPECT_EQ(s.externalStorageState, "removed");
  EXPECT_EQ(s.externalStorageDirectory, dir / "data/sdcard");  // relative to the file's folder
}

TEST(JavaSideSettings, MissingObjectOrKeysKeepTheDefaults) {
  JavaSideSettings s;
  // Both loads go into the same object, so the defaults must outlast a document without a "java"
  // object as well as one where it is empty.
  ASSERT_TRUE(JavaSideSettingsFromJson(nlohmann::json::parse(R"({"application": {}})"), "/base", s));
  ASSERT_TRUE(JavaSideSettingsFromJson(nlohmann::json::parse(R"({"java": {}})"), "/base", s));
  // The host runtime's own names.
  EXPECT_EQ(s.playerClass, "org.hybrid.host.HostPlayer");
  EXPECT_EQ(s.activityClass, "org.hybrid.host.HostPlayerActivity");
  // Unset differs from an empty name: SimulatedJavaSide fills packageName and toolsClass from the
  // application when they are left open.
  EXPECT_FALSE(s.packageName);
  EXPECT_FALSE(s.toolsClass);
  EXPECT_EQ(s.initResult, 0);
  EXPECT_EQ(s.eventsFile, "JavaEvents.txt");
  EXPECT_FALSE(s.openUrls);
  EXPECT_EQ(s.urlOpener, JavaSideSettings::DefaultUrlOpener());
  EXPECT_TRUE(s.installer.empty());
  EXPECT_EQ(s.externalStorageState, "mounted");
  EXPECT_FALSE(s.externalStorageDirectory);
}

TEST(JavaSideSettings, InvalidValuesAreErrorsAndChangeNothing) {
  // Usable type is not enough: 9999999999 is above 2147483647, the largest 32-bit int, and
  // eventsFile has to be a bare file name, so a parent step and a subfolder both fail. urlOpener
  // has to be a non-empty list, not one command line.
  const char* bad[] = {
      R"({"java": []})",
      R"({"java": {"playerClass": 5}})",
      R"({"java": {"playerClass": ""}})",
      R"({"java": {"activityClass": ""}})",
      R"({"java": {"activityClass": 7}})",
      R"({"java": {"initResult": "0"}})",
      R"({"java": {"initResult": 1.5}})",
      R"({"java": {"initResult": 9999999999}})",
      R"({"java": {"openUrls": "yes"}})",
      R"({"java": {"urlOpener": "xdg-open https://x"}})",
      R"({"java": {"urlOpener": []}})",
      R"({"java": {"installer": [""]}})",
      R"({"java": {"installer": ["adb", 3]}})",
      R"({"java": {"eventsFile": "../events.txt"}})",
      R"({"java": {"eventsFile": "sub/events.txt"}})",
      R"({"java": {"eventsFile": ""}})",
      R"({"java": {"externalStorageDirectory": ""}})",
      R"([1, 2])",
  };
  for (const char* text : bad) {
    JavaSideSettings s;
    // 42 is neither the default 0 nor a value in the table, so a loader that resets or overwrites
    // initResult before failing shows up here.
    s.initResult = 42;
    std::string error;
    EXPECT_FALSE(JavaSideSettingsFromJson(nlohmann::json::parse(text), "/base", s, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(s.initResult, 42) << text;
  }
}

TEST(JavaSideSettings, UnreadableOrInvalidFiles) {
  TempDir dir;
  JavaSideSettings s;
  std::string error;
  EXPECT_FALSE(LoadJavaSideSettingsFile(dir / "missing.json", s, &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
  WriteFile(dir / "broken.json", "{ not json");
  EXPECT_FALSE(LoadJavaSideSettingsFile(dir / "broken.json", s, &error));
  EXPECT_NE(error.find("not valid JSON"), std::string::npos);
}

}  // namespace
}  // namespace host
