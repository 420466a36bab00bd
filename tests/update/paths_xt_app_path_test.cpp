#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hybrid/foundation/files/file_roots.h"
#include "hybrid/update/paths/xt_app_path.h"
#include "tests/update/paths_test_support.h"

namespace {

using hybrid::XTAppPath;

class XTAppPathTest : public paths_test::PathsFixture {};

TEST_F(XTAppPathTest, RootsPerPlatform) {
  struct Case {
    host::RuntimePlatform platform;
    std::string root;
    std::string streamAssert;
    std::string runTimeFolder;
    std::string bundleUrl;
    std::string localPath;
  };
  ResetAll();
  const std::string D = data(), S = packaged(), P = persistent();
  const Case cases[] = {
      {host::RuntimePlatform::Android, "/mnt/sdcard/RZ/", S + "/LuaRoot/", "ab_ad/",
       "file:///mnt/sdcard/RZ/ab_ad/", P + "/ab_ad/x"},
      {host::RuntimePlatform::IPhonePlayer, P + "/RZ/", "file://" + S + "/LuaRoot/", "ab_ios/",
       "file:///mnt/sdcard/RZ/ab_ios/", P + "/ab_ad/x"},
      {host::RuntimePlatform::WindowsPlayer, D + "/../", "file://" + S + "/LuaRoot/", "ab_pc/",
       "file://" + D + "/../ab_pc/", P + "/ab_ad/x"},
      {host::RuntimePlatform::WindowsEditor, D + "/../", "file://" + S + "/LuaRoot/", "ab_pc/",
       "file://" + D + "/../ab_pc/", D + "/../ab_ad/x"},
      // Any other platform is the Windows desktop player.
      {host::RuntimePlatform::LinuxPlayer, D + "/../", "file://" + S + "/LuaRoot/", "ab_pc/",
       "file://" + D + "/../ab_pc/", P + "/ab_ad/x"},
      {host::RuntimePlatform::OSXEditor, D + "/../", "file://" + S + "/LuaRoot/", "ab_pc/",
       "file://" + D + "/../ab_pc/", P + "/ab_ad/x"},
  };
  for (const auto& c : cases) {
    ResetAll();
    Deploy(c.platform);
    const std::string name = host::RuntimePlatformName(c.platform);
    EXPECT_EQ(XTAppPath::Root(), c.root) << name;
    EXPECT_EQ(XTAppPath::ConfigPath(), c.root + "Config/") << name;
    // Read after Root, the script folder is still there.
    EXPECT_EQ(XTAppPath::StreamAssert(), c.streamAssert) << name;
    EXPECT_EQ(XTAppPath::RunTimePlatformFolder(), c.runTimeFolder) << name;
    EXPECT_EQ(XTAppPath::AssetbundleURL(), c.bundleUrl) << name;
    EXPECT_EQ(XTAppPath::GetLocalPath("x"), c.localPath) << name;
    EXPECT_EQ(XTAppPath::StaticPlatformFolder(), "ab_ad/") << name;
    EXPECT_EQ(XTAppPath::Resource(), D + "/Resources/") << name;
    // The file helpers' relative paths hang from the same root.
    EXPECT_EQ(hybrid::FileRoots::Root(), c.root) << name;
  }
}

TEST_F(XTAppPathTest, StreamAssertFirstThenRoot) {
  Deploy(host::RuntimePlatform::Android);
  EXPECT_EQ(XTAppPath::StreamAssert(), packaged() + "/LuaRoot/");
  EXPECT_EQ(XTAppPath::Root(), "/mnt/sdcard/RZ/");
  EXPECT_EQ(XTAppPath::StreamAssert(), packaged() + "/LuaRoot/");
}

TEST_F(XTAppPathTest, AppNameDefaultsAndIsCachedIntoRoot) {
  Deploy(host::RuntimePlatform::Android);
  EXPECT_EQ(XTAppPath::AppName(), "RZ");
  XTAppPath::SetAppName("QZ");
  EXPECT_EQ(XTAppPath::AppName(), "QZ");
  EXPECT_EQ(XTAppPath::Root(), "/mnt/sdcard/QZ/");
  XTAppPath::SetAppName("Other");
  EXPECT_EQ(XTAppPath::Root(), "/mnt/sdcard/QZ/");  // kept from the first read
  XTAppPath::SetAppName("");
  EXPECT_EQ(XTAppPath::AppName(), "RZ");
}

TEST_F(XTAppPathTest, NetworkBundleUrl) {
  Deploy(host::RuntimePlatform::Android);
  XTAppPath::SetIsNet(true);
  EXPECT_EQ(XTAppPath::AssetbundleURL(), "/ab_ad/");  // a null address joins as nothing
  XTAppPath::SetIP("http://10.0.0.2:8080");
  EXPECT_EQ(XTAppPath::AssetbundleURL(), "http://10.0.0.2:8080/ab_ad/");
  host::Application::SetPlatform(host::RuntimePlatform::WindowsPlayer);
  EXPECT_EQ(XTAppPath::AssetbundleURL(), "http://10.0.0.2:8080/ab_pc/");
  hybrid::AppPath::SetIsNet(false);  // AppPath's setting is another one
  EXPECT_EQ(XTAppPath::AssetbundleURL(), "http://10.0.0.2:8080/ab_pc/");
}

TEST_F(XTAppPathTest, ResourcePathTransforms) {
  Deploy(host::RuntimePlatform::WindowsEditor);
  const std::string D = data();
  struct Case {
    std::string actual;
    std::string expected;
  };
  const Case cases[] = {
      {XTAppPath::ResourcePath2RootPath("Static/Config/A.txt"), "Assets/Resources/Static/Config/A.txt"},
      {XTAppPath::ResourcePath2AbsolutePath("Static/A.txt"), D + "/Resources/Static/A.txt"},
      {XTAppPath::RootPath2AbsolutePath("Assets/Resources/A.txt"), D + "/Resources/A.txt"},
      {XTAppPath::RootPath2AbsolutePath("assets/Resources/A.txt"), D + "/Resources/A.txt"},
      {XTAppPath::RootPath2AbsolutePath("ASSETSX/A.txt"), D + "X/A.txt"},
      {XTAppPath::RootPath2AbsolutePath("Asset/A.txt"), D + "Asset/A.txt"},
      {XTAppPath::RootPath2AbsolutePath("/Other/A.txt"), D + "/Other/A.txt"},
      {XTAppPath::RootPath2AbsolutePath("Assets"), D},
      {XTAppPath::Path2ResourcePath("Assets/Resources/Static/Config/A.txt"), "Static/Config/A.txt"},
      {XTAppPath::Path2ResourcePath("assets/resources/Static/A.txt"), "Static/A.txt"},
      {XTAppPath::Path2ResourcePath("Assets/RESOURCES/a/Resources/b.txt"), "b.txt"},  // the last one
      {XTAppPath::Path2ResourcePath("Assets/Res/b.txt"), "Assets/Res/b.txt"},
      {XTAppPath::Path2ResourcePath("a/Resources"), "a/Resources"},  // no "/" after it
      {XTAppPath::Path2ResourcePath("Resources/"), ""},
      // Positions count UTF-16 units, so characters before the folder of any
      // width are cut exactly.
      {XTAppPath::Path2ResourcePath("\xE6\x96\x87/\xF0\x9F\x98\x80/Resources/\xE5\x9B\xBE.png"),
       "\xE5\x9B\xBE.png"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
  }
}

TEST(XTAppPathSpecailConfigTest, Markers) {
  struct Case {
    const char* path;
    bool special;
  };
  const Case cases[] = {
      {"Static/config/msgDef/a.txt", true},  {"x/config/Quest/q.txt", true},
      {"config/IFR/i.txt", true},            {"LuaRoot/AI/ai.lua", true},
      {"Static/Config/msgDef/a.txt", false},  // case-sensitive
      {"config/quest/q.txt", false},         {"luaroot/ai/x", false},
      {"config/msg", false},                 {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XTAppPath::SpecailConfig(c.path), c.special) << c.path;
  }
}

TEST_F(XTAppPathTest, SpecailConfigPathCreatesItsFolder) {
  Deploy(host::RuntimePlatform::Android);
  const std::string folder = persistent() + "/ab_ad/SpecailConfig/";
  ASSERT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(XTAppPath::SpecailConfigPath(), folder + "190166455.txt");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::exists(folder + "190166455.txt"));  // the file itself is not made
  EXPECT_EQ(XTAppPath::SpecailConfigPath(), folder + "190166455.txt");  // an existing folder is fine
}

TEST_F(XTAppPathTest, SpecailConfigPathInTheEditor) {
  Deploy(host::RuntimePlatform::WindowsEditor);
  std::filesystem::create_directories(data());
  EXPECT_EQ(XTAppPath::SpecailConfigPath(), data() + "/../ab_ad/SpecailConfig/190166455.txt");
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/ab_ad/SpecailConfig"));
}

TEST_F(XTAppPathTest, SpecailConfigPathRaisesWhenTheFolderCannotBeMade) {
  Deploy(host::RuntimePlatform::Android);
  // A file where the tree's folder should be.
  host::testing_support::WriteFile(persistent() + "/ab_ad", "not a folder");
  EXPECT_THROW(XTAppPath::SpecailConfigPath(), std::filesystem::filesystem_error);
  EXPECT_TRUE(std::filesystem::is_regular_file(persistent() + "/ab_ad"));
}

}  // namespace
