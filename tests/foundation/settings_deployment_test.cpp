// Deployment settings: defaults, the "deployment" object of the settings
// file, invalid values, and the first-read load from the data folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "tests/host/platform_test_support.h"

namespace {

using hybrid::DeploymentSettings;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

// Settings and application configuration are both static state, so each is reset before and after
// a test. Otherwise a value set or loaded by one test would be seen by the next and suppress its
// first-read load.
class DeploymentSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Application::ResetForTests();
    DeploymentSettings::ResetForTests();
  }
  void TearDown() override {
    DeploymentSettings::ResetForTests();
    host::Application::ResetForTests();
  }
  TempDir dir_;
};

TEST_F(DeploymentSettingsTest, DefaultsWithoutASettingsFile) {
  EXPECT_EQ(DeploymentSettings::ScrambleConstant(), DeploymentSettings::kDefaultScrambleConstant);
  EXPECT_EQ(DeploymentSettings::DigestSuffix(), DeploymentSettings::kDefaultDigestSuffix);
  // An unknown section is answered with a JSON null, not an exception.
  EXPECT_TRUE(DeploymentSettings::Section("anything").is_null());
}

TEST_F(DeploymentSettingsTest, ValuesComeFromTheDeploymentObject) {
  std::string error;
  ASSERT_TRUE(DeploymentSettings::Load(
      nlohmann::json::parse(R"({"deployment": {"scrambleConstant": 200, "digestSuffix": "abcd", "other": [1]}})"),
      &error))
      << error;
  EXPECT_EQ(DeploymentSettings::ScrambleConstant(), 200);
  EXPECT_EQ(DeploymentSettings::DigestSuffix(), "abcd");
  // Keys without a typed accessor are kept as raw JSON and stay readable through Section().
  EXPECT_EQ(DeploymentSettings::Section("other"), nlohmann::json::parse("[1]"));
}

TEST_F(DeploymentSettingsTest, InvalidValuesAreRefusedAndChangeNothing) {
  // Starting from values other than the defaults shows that a refused load neither applies its
  // input nor falls back to the defaults.
  DeploymentSettings::Set(7, "wxyz");
  // 256 and -1 lie just outside the range of a byte. "7" and 1234 have plausible content but the
  // wrong JSON type, "abc" is one character short of the accepted four, and the last two rows are
  // not objects where one is needed.
  const char* bad[] = {
      R"({"deployment": {"scrambleConstant": 256}})",
      R"({"deployment": {"scrambleConstant": -1}})",
      R"({"deployment": {"scrambleConstant": "7"}})",
      R"({"deployment": {"digestSuffix": "abc"}})",
      R"({"deployment": {"digestSuffix": 1234}})",
      R"({"deployment": 5})",
      R"([1])",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(DeploymentSettings::Load(nlohmann::json::parse(text), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(DeploymentSettings::ScrambleConstant(), 7);
    EXPECT_EQ(DeploymentSettings::DigestSuffix(), "wxyz");
  }
  std::string error;
  // A file that is absent and one that does not parse are both reported through the return value.
  EXPECT_FALSE(DeploymentSettings::LoadFile(dir_ / "none.json", &error));
  WriteFile(dir_ / "broken.json", "{");
  EXPECT_FALSE(DeploymentSettings::LoadFile(dir_ / "broken.json", &error));
}

TEST_F(DeploymentSettingsTest, FirstReadLoadsTheDataFoldersSettingsFile) {
  WriteFile(dir_ / "data/settings.json", R"({"application": {}, "deployment": {"scrambleConstant": 17}})");
  host::AppSettings s;
  s.dataPath = dir_ / "data";
  s.persistentDataPath = dir_ / "persistent";
  s.temporaryCachePath = dir_ / "cache";
  host::Application::Configure(s);
  // This read triggers the load, so the file and the configured data path must be in place before
  // it. The suffix is absent from the file and keeps its default.
  EXPECT_EQ(DeploymentSettings::ScrambleConstant(), 17);
  EXPECT_EQ(DeploymentSettings::DigestSuffix(), DeploymentSettings::kDefaultDigestSuffix);
}

}  // namespace
