/*
 * Compares the local, packaged and remote addresses built by CResPath with exact text. Local
 * addresses hang off a root chosen by platform and kept from the first read, so a test that
 * changes platform has to reset before it sees another root. Remote addresses hang off a base
 * given to InitRemoteUrl and are empty or relative until then. Backslashes are turned into "/"
 * while an address is composed, not when the base is stored.
 */
#include <gtest/gtest.h>

#include <string>

#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/path_join.h"
#include "tests/update/paths_test_support.h"

namespace {

using hybrid::CResPath;

class CResPathTest : public paths_test::PathsFixture {};

struct PlatformRoot {
  host::RuntimePlatform platform;
  bool editor;  // the local tree sits beside the data folder
};

// Only WindowsEditor uses the folder beside the data folder. LinuxEditor is an editor too, but its
// row is false because its tree lies in the persistent folder.
const PlatformRoot kPlatforms[] = {
    {host::RuntimePlatform::WindowsPlayer, false}, {host::RuntimePlatform::WindowsEditor, true},
    {host::RuntimePlatform::Android, false},       {host::RuntimePlatform::IPhonePlayer, false},
    {host::RuntimePlatform::LinuxPlayer, false},   {host::RuntimePlatform::LinuxEditor, false},
};

TEST_F(CResPathTest, LocalTreePerPlatform) {
  for (const auto& p : kPlatforms) {
    // CResPath keeps its local root, so without this each later platform would be checked against
    // the first one's root.
    ResetAll();
    Deploy(p.platform);
    const std::string name = host::RuntimePlatformName(p.platform);
    // The ".." stays in the text and is not resolved: the editor's tree is
    // "<root>/data/../ab_ad/".
    const std::string root = p.editor ? data() + "/.." : persistent();
    const std::string tree = root + "/ab_ad/";
    EXPECT_EQ(CResPath::DataLocalPath(), root) << name;
    // An empty name gives the folder itself, with its closing "/".
    EXPECT_EQ(CResPath::GetLocalPath(""), tree) << name;
    EXPECT_EQ(CResPath::GetLocalPath("LocalVersion.txt"), tree + "LocalVersion.txt") << name;
    EXPECT_EQ(CResPath::GetAssetBundle_LocalPath("Res/a.ab"), tree + "Res/a.ab") << name;
    // The persistent folder is the root of the zip files on every platform.
    EXPECT_EQ(CResPath::GetLocalRoot(), persistent()) << name;
    EXPECT_EQ(CResPath::GetLocalRoot("1.0.2.zip"), persistent() + "/1.0.2.zip") << name;
    // This archive lies beside the "ab_ad" folder, while GetCompressAssetPath names a file
    // "ab_ad.zip" inside it.
    EXPECT_EQ(CResPath::GetLocalZipPath(), persistent() + "/ab_ad.zip") << name;
  }
}

TEST_F(CResPathTest, LocalTreeMembers) {
  Deploy(host::RuntimePlatform::Android);
  const std::string tree = persistent() + "/ab_ad/";
  // Holds finished strings, not function pointers, because some getters take arguments. The calls
  // therefore run while the table is being built, and Deploy has to come first.
  struct Case {
    std::string actual;
    std::string expected;
  };
  // The version may come with or without a closing "/": "1.0.2" and "1.0.2/" both lead to
  // "1.0.2/UpdateList.txt". An empty version adds no folder level, so the list is expected
  // directly in the tree.
  const Case cases[] = {
      {CResPath::GetTempCache_LocalPath(), tree + "TempCache"},
      {CResPath::GetVersionList_LocalPath(), tree + "VersionList.txt"},
      {CResPath::GetLocalPackages(), tree + "LocalPackages.txt"},
      {CResPath::GetUpdateList_LocalPath("1.0.2"), tree + "1.0.2/UpdateList.txt"},
      {CResPath::GetUpdateList_LocalPath("1.0.2/"), tree + "1.0.2/UpdateList.txt"},
      {CResPath::GetUpdateList_LocalPath(""), tree + "UpdateList.txt"},
      {CResPath::GetPackageRelation_LocalPath(), tree + "AssetRelation"},
      {CResPath::GetRealRelationDir(), tree + "AssetRelation_Android"},
      {CResPath::GetCompressAssetPath(), tree + "ab_ad.zip"},
      {CResPath::GetLocal_ILCodeDLL(), tree + "ILCode.dll"},
      {CResPath::GetLocal_ABHybrid(), tree + "ABH/"},
      {CResPath::GetLocal_Kestrel(), tree + "Kestrel/"},
      {CResPath::GetLocalVersionFile(), "LocalVersion.txt"},
      {CResPath::GetUpdateListFileName(), "UpdateList.txt"},
      {CResPath::GetVersionListFileName(), "VersionList.txt"},
      {CResPath::GetRelationFolder(), "AssetRelation"},
      {CResPath::GetStaticString_ILCodeDLL(), "ILCode.dll"},
      {CResPath::GetAssetFlag(), "ab_ad"},
      {CResPath::GetRemoteResDir(), "/ab_ad/Res/"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The rows have no name, so a failure shows the index, counted from zero: "case 3" is the
    // first GetUpdateList_LocalPath row.
    EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
  }
}

TEST_F(CResPathTest, FileNames) {
  EXPECT_EQ(CResPath::m_szLocalVersionFile, "LocalVersion.txt");
  EXPECT_EQ(CResPath::m_szStreamVersionFile, "StreamVersion.txt");
  EXPECT_EQ(CResPath::m_szLocalPackages, "LocalPackages.txt");
  EXPECT_EQ(CResPath::m_szVersionListFile, "VersionList.txt");
  EXPECT_EQ(CResPath::m_szUpdateListFile, "UpdateList.txt");
  EXPECT_EQ(CResPath::m_szTempCacheFolder, "TempCache");
  EXPECT_EQ(CResPath::m_szRelationFolder, "AssetRelation");
  EXPECT_EQ(CResPath::m_szVersionListFolder, "Version");
  EXPECT_EQ(CResPath::m_szILCodeDLL, "ILCode.dll");
  // The two folder names carry their own closing "/", unlike "TempCache" or "AssetRelation", and
  // the composed paths above end with it.
  EXPECT_EQ(CResPath::m_szABHybrid, "ABH/");
  EXPECT_EQ(CResPath::m_szKestrel, "Kestrel/");
  // No Init call was made in this test, so both remote addresses are still empty after the
  // fixture's reset.
  EXPECT_EQ(CResPath::GetResRemoteUrl(), "");
  EXPECT_EQ(CResPath::GetILCodeDll_RemoteUrl(), "");
}

TEST_F(CResPathTest, PackagedFiles) {
  Deploy(host::RuntimePlatform::WindowsPlayer);
  const std::string S = packaged();
  struct Case {
    std::string actual;
    std::string expected;
  };
  const Case cases[] = {
      {CResPath::GetStreamAsset_LocalPath("GameTexture/logo.png"), S + "/GameTexture/logo.png"},
      {CResPath::GetStreamAsset_LocalPath("GameTexture\\logo.png"), S + "/GameTexture/logo.png"},
      {CResPath::GetStreamAsset_LocalPath(""), S},
      {CResPath::GetStream_LocalPath("a/b.txt"), S + "/a/b.txt"},
      {CResPath::GetStream_LocalVersion(), S + "/StreamVersion.txt"},
      {CResPath::GetStreamAsset_LocalPath_Version(), S + "/StreamVersion.txt"},
      {CResPath::GetStream_ILCodeDLL(), S + "/ILCode.dll"},
      {CResPath::GetStream_ILCodeDLL_NoStartfile(), S + "/ILCode.dll"},
      {CResPath::GetStream_ABHybrid(), S + "/ABH/"},
      {CResPath::GetStreamAsset_Kestrel(), S + "/Kestrel/"},
      {CResPath::GetStreamFile("MAB/x.ab", false), S + "/ab_ad/MAB/x.ab"},
      {CResPath::GetStreamFile("MAB/x.ab", true), "file://" + S + "/ab_ad/MAB/x.ab"},
      {CResPath::ExportAssetZipPath(), S + "/ab_ad.zip"},
      {CResPath::StreamAssetZipPath(), S + "/ab_ad.zip"},
      {CResPath::GetLocalUrl(S + "/a.ab"), "file://" + S + "/a.ab"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
  }
}

// One configured base and the four addresses expected from it.
struct RemoteCase {
  const char* base;
  const char* versionList;
  const char* updateList;
  // Includes the ".zip" that the test itself appends to the version's address.
  const char* archive;
  const char* file;
};

TEST_F(CResPathTest, RemoteAddresses) {
  const RemoteCase cases[] = {
      {"http://res.example.com/qzthy", "http://res.example.com/qzthy/VersionList.txt",
       "http://res.example.com/qzthy/ab_ad/Res/Version/1.0.2.txt",
       "http://res.example.com/qzthy/ab_ad/Res/1.0.2.zip",
       "http://res.example.com/qzthy/ab_ad/Res/1.0.2/MAB/ui.ab"},
      // A base with a trailing "/" keeps one separator before the version
      // list; the resource folder is appended as composed.
      {"http://res.example.com/qzthy/", "http://res.example.com/qzthy/VersionList.txt",
       "http://res.example.com/qzthy//ab_ad/Res/Version/1.0.2.txt",
       "http://res.example.com/qzthy//ab_ad/Res/1.0.2.zip",
       "http://res.example.com/qzthy//ab_ad/Res/1.0.2/MAB/ui.ab"},
      // Backslashes in a configured base are corrected.
      {"http:\\\\h\\r", "http://h/r/VersionList.txt", "http://h/r/ab_ad/Res/Version/1.0.2.txt",
       "http://h/r/ab_ad/Res/1.0.2.zip", "http://h/r/ab_ad/Res/1.0.2/MAB/ui.ab"},
      // Before a base is set the addresses are relative.
      {"", "VersionList.txt", "/ab_ad/Res/Version/1.0.2.txt", "/ab_ad/Res/1.0.2.zip",
       "/ab_ad/Res/1.0.2/MAB/ui.ab"},
  };
  for (const auto& c : cases) {
    // Each call replaces the previous base, so the rows need no reset between them.
    CResPath::InitRemoteUrl(c.base);
    // The base is returned exactly as given, backslashes included; only the addresses composed
    // from it are corrected.
    EXPECT_EQ(CResPath::GetResRemoteUrl(), c.base);
    EXPECT_EQ(CResPath::GetVersionList_RemoteUrl(), c.versionList) << c.base;
    EXPECT_EQ(CResPath::GetConfig_RemoteUrl("VersionList.txt"), c.versionList) << c.base;
    EXPECT_EQ(CResPath::GetUpdateList_RemoteUrl("1.0.2"), c.updateList) << c.base;
    // An archive is the version's address followed by ".zip".
    EXPECT_EQ(CResPath::GetResources_RemoteUrl("1.0.2") + ".zip", c.archive) << c.base;
    EXPECT_EQ(CResPath::GetResources_RemoteUrl(hybrid::PathJoin("1.0.2", "MAB\\ui.ab")), c.file) << c.base;
  }
}

TEST_F(CResPathTest, HotCodeAddressIsKept) {
  // This address is complete in itself: it is returned as given, and no remote base has to be set.
  CResPath::InitILDllRmoteUrl("http://h/ILCode.dll");
  EXPECT_EQ(CResPath::GetILCodeDll_RemoteUrl(), "http://h/ILCode.dll");
  CResPath::ResetForTests();
  EXPECT_EQ(CResPath::GetILCodeDll_RemoteUrl(), "");
}

TEST_F(CResPathTest, LocalRootIsKeptFromTheFirstRead) {
  Deploy(host::RuntimePlatform::WindowsEditor);
  // This first read fixes the editor root, which the next check relies on.
  EXPECT_EQ(CResPath::DataLocalPath(), data() + "/..");
  // Changes the platform only, leaving the folders and the root kept by CResPath in place.
  host::Application::SetPlatform(host::RuntimePlatform::Android);
  EXPECT_EQ(CResPath::GetLocalPath("x"), data() + "/../ab_ad/x");
  // After the reset the root is chosen again, now for Android, so the path moves to the persistent
  // folder.
  CResPath::ResetForTests();
  EXPECT_EQ(CResPath::GetLocalPath("x"), persistent() + "/ab_ad/x");
}

}  // namespace
