// Hot-code loading: the four stages in order, local files before packaged
// ones, scrambled and plain files, missing, corrupt and unsigned files, the
// retry stages, and the sequence with the asset system's start.
#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "host/core/component.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/startup/hotcode/hot_init_manager_split.h"
#include "hybrid/startup/startup_links.h"
#include "hybrid/startup/hotcode/hybrid_init_split.h"
#include "tests/hotcode/hotcode_test_support.h"

namespace hotcode_test {
namespace {

using hybrid::HybridInitSplit;
using State = HybridInitSplit::EMLoadState;

// Drives HybridInitSplit through whole load sequences and compares its states, its log and the
// loaded code with what was stored on disk. A test writes the settings, stores files in the local
// or packaged folder, calls Load and, where a packaged file may be asked for, steps frames until
// the callback has run. The log is the main witness: SetUp routes the layer's lines into lines_,
// and Steps() and Logged() read them back. Later tests cover HotInitManagerSplit, which starts the
// asset system ahead of the loader, and the links the update manager sets up.
class HybridInitSplitTest : public HotCodeFixture {
 protected:
  void SetUp() override {
    HotCodeFixture::SetUp();
    // The handler is static and captures this fixture, so TearDown has to clear it before the
    // object goes away.
    hybrid::TCFC::m_dgOnLog = [this](const std::string& line) { lines_.push_back(line); };
  }
  void TearDown() override {
    hybrid::TCFC::m_dgOnLog = nullptr;
    HotCodeFixture::TearDown();
  }

  // Information lines of the loader, in order: "StateChange = ..." and
  // "LoadBytesASync <path>" (the folder cut off).
  std::vector<std::string> Steps() const {
    // Reduces the log to the order of state changes and file loads. Folders are cut off, so the
    // same expected list fits local and packaged files.
    std::vector<std::string> steps;
    for (const std::string& m : lines_) {
      const auto at = m.find("StateChange = ");
      if (at != std::string::npos) steps.push_back(m.substr(at));
      const auto load = m.find("LoadBytesASync ");
      // 15 is the length of "LoadBytesASync " with its space, so the rest of the line is the path.
      // A scrambled file shows up as "Load <MD5>.proto", a plain one under its own name.
      if (load != std::string::npos) steps.push_back("Load " + fs::path(m.substr(load + 15)).filename().string());
    }
    return steps;
  }
  // Searches both logs for a part of a line: lines_ has what the loader writes, info_ what the
  // loaded modules write to the engine log.
  bool Logged(const std::string& text) const {
    for (const auto* list : {&lines_, &info_.messages})
      for (const auto& m : *list)
        if (m.find(text) != std::string::npos) return true;
    return false;
  }
  static std::string Md5(const std::string& entry) { return StoredName(entry, true); }

  std::vector<std::string> lines_;  // the layer's log lines
  // Captures from the fixture's construction on, so it also holds lines that a module writes while
  // it is being loaded.
  LogCapture info_{host::LogType::Log};  // the engine log (the modules' own lines)
  HybridInitSplit loader_;
  int succeeded_ = 0;
};

TEST_F(HybridInitSplitTest, MissingCallbacksAreArgumentErrors) {
  try {
    loader_.Load(nullptr);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    // The message is the bare parameter text; the manager's constructor below throws in the same
    // way, before any HotInit call.
    EXPECT_STREQ(e.what(), "dgLoadSuc is null");
  }
  try {
    hybrid::HotInitManagerSplit manager(nullptr);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "dgInitSuc is null");
  }
}

TEST_F(HybridInitSplitTest, TheDefaultListsKeepTheShippedRolesAndOrder) {
  // Called without any hot-code settings, so both lists fall back to their defaults: 10 metadata
  // images and 2 modules, 12 in all.
  loader_.InitDllInfo();
  EXPECT_EQ(loader_.m_nDownLoadDllCount_AOT(), 10);
  EXPECT_EQ(loader_.m_nDownLoadDllCount_HOT(), 2);
  EXPECT_EQ(loader_.m_nDownLoadDllCount_ALL(), 12);
  EXPECT_EQ(loader_.m_vdownLoadDlls_AOT.front(), "HybridPre.dll.bytes");
  for (const auto& name : loader_.m_vdownLoadDlls_AOT) EXPECT_TRUE(name.ends_with(".dll.bytes")) << name;
  // The order matters as well as the names: GamePre stands before Game, and modules are loaded in
  // list order.
  EXPECT_EQ(loader_.m_vdownLoadDlls_HOT, (std::vector<std::string>{"GamePre.dll.bytes", "Game.dll.bytes"}));
  EXPECT_EQ(loader_.m_emLoadState, State::MetadataS);
}

// Needs no fixture, since the settings are read from a JSON value by a static function, without
// engine or files.
TEST(HotCodeSettingsTest, TheSettingsNameTheListsAndTheTrust) {
  // 64 times "a" is a valid key text, as a public key is 64 hex digits.
  const std::string key(64, 'a');
  struct Case {
    const char* section;
    std::vector<std::string> metadata;
    std::vector<std::string> modules;
    bool hasKey;
    bool keyRefused;
    bool allowUnsigned;
  };
  const auto& aot = HybridInitSplit::kDefaultMetadata();
  const auto& hot = HybridInitSplit::kDefaultModules();
  // A section that is not an object gives the defaults. List entries that are not strings are
  // dropped, so ["A.dll.bytes", 5, "B"] leaves two. A list of the wrong type, like the string for
  // "modules", becomes empty instead of falling back. The text "yes" does not count as true. A key
  // text that cannot be parsed is reported as refused, while the number 5 is treated like no key.
  const std::vector<Case> cases = {
      {"null", aot, hot, false, false, false},
      {"[1, 2]", aot, hot, false, false, false},
      {R"({"metadata": ["A.dll.bytes", 5, "B"], "allowUnsigned": true})", {"A.dll.bytes", "B"}, hot, false, false,
       true},
      {R"({"modules": "Game.dll.bytes", "allowUnsigned": "yes"})", aot, {}, false, false, false},
      {R"({"modules": [], "publicKey": "KEY"})", aot, {}, true, false, false},
      {R"({"publicKey": "abc"})", aot, hot, false, true, false},
      {R"({"publicKey": 5})", aot, hot, false, false, false},
  };
  for (const Case& c : cases) {
    std::string text = c.section;
    // Puts the real key in place of the marker. The search is case-sensitive, so the member name
    // "publicKey" is not touched and only the one row with "KEY" changes.
    if (const auto at = text.find("KEY"); at != std::string::npos) text.replace(at, 3, key);
    const auto settings = HybridInitSplit::ReadHotCodeSettings(nlohmann::json::parse(text));
    EXPECT_EQ(settings.metadata, c.metadata) << text;
    EXPECT_EQ(settings.modules, c.modules) << text;
    EXPECT_EQ(settings.trust.publicKey.has_value(), c.hasKey) << text;
    EXPECT_EQ(settings.keyRefused, c.keyRefused) << text;
    EXPECT_EQ(settings.trust.allowUnsigned, c.allowUnsigned) << text;
  }
}

TEST_F(HybridInitSplitTest, AllFilesLocalAndCleanCompleteWithinLoad) {
  Settings({"HybridPre.dll.bytes", "HostCore.dll.bytes"}, {"GamePre.dll.bytes", "Game.dll.bytes"});
  Store(LocalFolder(), "HybridPre.dll.bytes", Metadata("HybridPre"), true);
  Store(LocalFolder(), "HostCore.dll.bytes", Metadata("HostCore"), true);
  Store(LocalFolder(), "GamePre.dll.bytes", ModuleBytes("game_pre", 1), true);
  Store(LocalFolder(), "Game.dll.bytes", ModuleBytes("game", 1), true);
  loader_.Load([&] { ++succeeded_; });
  // No frame has been stepped: local files are read at once, so the callback runs before Load
  // returns.
  EXPECT_EQ(succeeded_, 1);
  EXPECT_EQ(loader_.m_emLoadState, State::Suc);
  EXPECT_TRUE(host::CodeRuntime::IsMetadataLoaded("HybridPre"));
  EXPECT_TRUE(host::CodeRuntime::IsMetadataLoaded("HostCore"));
  EXPECT_GT(host::ComponentRegistry::ModuleOf("HotTestGamePre"), 0);
  EXPECT_GT(host::ComponentRegistry::ModuleOf("HotTestGame"), 0);
  // The two retry states, MetadataNS and HotDllNS, are passed through even with nothing to retry,
  // so a clean run still shows all four stages before Suc.
  EXPECT_EQ(Steps(), (std::vector<std::string>{
                         "StateChange = MetadataS", "Load " + Md5("HybridPre.dll.bytes"),
                         "Load " + Md5("HostCore.dll.bytes"), "StateChange = HotDllS",
                         "Load " + Md5("GamePre.dll.bytes"), "Load " + Md5("Game.dll.bytes"),
                         "StateChange = MetadataNS", "StateChange = HotDllNS", "StateChange = Suc"}));
  EXPECT_TRUE(Logged("LoadByteSuc Aot " + LocalFolder() + Md5("HybridPre.dll.bytes")));
  EXPECT_TRUE(Logged("LoadByteSuc Hot " + LocalFolder() + Md5("Game.dll.bytes")));
  EXPECT_EQ(loader_.m_nReLoadDllCount_AOT() + loader_.m_nReLoadDllCount_HOT(), 0);
}

TEST_F(HybridInitSplitTest, StagedImagesOfTheDefaultListAllLoad) {
  std::string error;
  // Only the key is given, so the default lists apply.
  ASSERT_TRUE(hybrid::DeploymentSettings::Load({{"deployment", {{"hotCode", {{"publicKey", key_.PublicHex()}}}}}},
                                               &error));
  const std::vector<std::string> files = HybridInitSplit::StageMetadataImages(PackagedFolder());
  // One image for each of the 10 default metadata entries.
  ASSERT_EQ(files.size(), 10u);
  // Signs what is on disk, read back from the file, as the signature has to cover the stored
  // bytes.
  for (const std::string& f : files) WriteFile(f + ".sig", TextOf(key_.Sign(BytesOf(ReadFile(f)))));
  loader_.Load([&] { ++succeeded_; });
  // The two default modules are stored nowhere. Their entries end as missing files, which does not
  // hold up success.
  ASSERT_TRUE(FramesUntil([&] { return succeeded_ > 0; }));
  for (const std::string& entry : HybridInitSplit::kDefaultMetadata())
    EXPECT_TRUE(host::CodeRuntime::IsMetadataLoaded(HybridInitSplit::ModuleNameOf(entry))) << entry;
  EXPECT_EQ(loader_.m_nReLoadDllCount_AOT(), 0);
}

TEST_F(HybridInitSplitTest, PackagedFilesArriveInLaterFramesAndEachStageWaitsForThePrevious) {
  Settings({"HybridPre.dll.bytes", "HostCore.dll.bytes"}, {"GamePre.dll.bytes", "Game.dll.bytes"});
  // Metadata from the package, one module local, one packaged.
  Store(PackagedFolder(), "HybridPre.dll.bytes", Metadata("HybridPre"), true);
  Store(PackagedFolder(), "HostCore.dll.bytes", Metadata("HostCore"), true);
  // The one file that could be loaded at once. It shows that a stage waits for the one before it,
  // even if its own file is ready.
  Store(LocalFolder(), "GamePre.dll.bytes", ModuleBytes("game_pre", 1), true);
  Store(PackagedFolder(), "Game.dll.bytes", ModuleBytes("game", 1), true);
  loader_.Load([&] { ++succeeded_; });
  // Packaged files answer in later frames, so right after Load the sequence still stands in its
  // first stage.
  EXPECT_EQ(succeeded_, 0);
  EXPECT_EQ(loader_.m_emLoadState, State::MetadataS);
  // The local module is not touched while the metadata stage runs.
  EXPECT_EQ(Steps(), (std::vector<std::string>{"StateChange = MetadataS", "Load " + Md5("HybridPre.dll.bytes"),
                                               "Load " + Md5("HostCore.dll.bytes")}));
  ASSERT_TRUE(FramesUntil([&] { return succeeded_ > 0; }));
  EXPECT_EQ(succeeded_, 1);
  // The same list as for the all-local run: where a file comes from changes the timing but not the
  // order.
  EXPECT_EQ(Steps(), (std::vector<std::string>{
                         "StateChange = MetadataS", "Load " + Md5("HybridPre.dll.bytes"),
                         "Load " + Md5("HostCore.dll.bytes"), "StateChange = HotDllS",
                         "Load " + Md5("GamePre.dll.bytes"), "Load " + Md5("Game.dll.bytes"),
                         "StateChange = MetadataNS", "StateChange = HotDllNS", "StateChange = Suc"}));
  EXPECT_TRUE(host::CodeRuntime::IsMetadataLoaded("HostCore"));
  EXPECT_GT(host::ComponentRegistry::ModuleOf("HotTestGame"), 0);
  EXPECT_TRUE(Logged("LoadByteSuc Hot " + PackagedFolder() + Md5("Game.dll.bytes")));
}

TEST_F(HybridInitSplitTest, ALocalFileIsTakenBeforeThePackagedOne) {
  Settings({}, {"Game.dll.bytes"});
  // The two copies differ in their build number, which the module logs on loading, so the log
  // shows which one was taken.
  Store(LocalFolder(), "Game.dll.bytes", ModuleBytes("game", 2), true);
  Store(PackagedFolder(), "Game.dll.bytes", ModuleBytes("game", 1), true);
  loader_.Load([&] { ++succeeded_; });
  ASSERT_EQ(succeeded_, 1);
  EXPECT_TRUE(Logged("hotcode test module game build 2"));
  EXPECT_FALSE(Logged("hotcode test module game build 1"));
}

TEST_F(HybridInitSplitTest, MissingFilesEndTheirEntryWithoutRetryAndDoNotBlockSuccess) {
  Settings({"HybridPre.dll.bytes"}, {"GamePre.dll.bytes", "Game.dll.bytes"});
  // The only file stored. HybridPre and Game are in neither folder, so both lookups fail.
  Store(LocalFolder(), "GamePre.dll.bytes", ModuleBytes("game_pre", 1), true);
  loader_.Load([&] { ++succeeded_; });
  // Frames are needed because a file not found locally is then asked for in the package.
  ASSERT_TRUE(FramesUntil([&] { return succeeded_ > 0; }));
  // A missing file is not put on the retry list; only a file that was found and then rejected is.
  EXPECT_EQ(loader_.m_nReLoadDllCount_AOT(), 0);
  EXPECT_EQ(loader_.m_nReLoadDllCount_HOT(), 0);
  EXPECT_FALSE(host::CodeRuntime::IsMetadataLoaded("HybridPre"));
  EXPECT_GT(host::ComponentRegistry::ModuleOf("HotTestGamePre"), 0);
  EXPECT_EQ(host::ComponentRegistry::ModuleOf("HotTestGame"), -1);
}

TEST_F(HybridInitSplitTest, ARejectedImageIsListedOnceAndRetriedUnderItsPlainName) {
  Settings({"HybridPre.dll.bytes", "HostCore.dll.bytes"}, {});
  // The shifted copy is not an image once unscrambled; the plain copy is.
  Store(LocalFolder(), "HybridPre.dll.bytes", BytesOf("not an image at all"), true);
  // Both copies lie in the same folder without a clash, one under its MD5 name and one under its
  // own.
  Store(LocalFolder(), "HybridPre.dll.bytes", Metadata("HybridPre"), false);
  Store(LocalFolder(), "HostCore.dll.bytes", Metadata("HostCore"), true);
  loader_.Load([&] { ++succeeded_; });
  // Both the first try and the retry are local, so the whole sequence still ends within Load.
  ASSERT_EQ(succeeded_, 1);
  EXPECT_EQ(loader_.m_vReLoadDlls_AOT, std::vector<std::string>{"HybridPre.dll.bytes"});
  EXPECT_TRUE(Logged("LoadAOTError True 1 " + LocalFolder() + Md5("HybridPre.dll.bytes")));
  EXPECT_TRUE(host::CodeRuntime::IsMetadataLoaded("HybridPre"));
  const auto steps = Steps();
  const auto ns = std::find(steps.begin(), steps.end(), "StateChange = MetadataNS");
  ASSERT_NE(ns, steps.end());
  // The first load after entering the retry stage asks for the plain name instead of the MD5 name.
  EXPECT_EQ(*(ns + 1), "Load HybridPre.dll.bytes");
}

TEST_F(HybridInitSplitTest, ACorruptModuleIsRetriedUnscrambledAndTheSequenceEnds) {
  Settings({}, {"GamePre.dll.bytes", "Game.dll.bytes"});
  // Signed bytes that are no library: they pass the trust check and fail when loaded as a module.
  Store(LocalFolder(), "GamePre.dll.bytes", BytesOf(std::string(3000, 'q')), true);
  // The plain copy exists only in the package, so the retry also has to go from the local folder
  // on to the packaged one.
  Store(PackagedFolder(), "GamePre.dll.bytes", ModuleBytes("game_pre", 1), false);
  Store(LocalFolder(), "Game.dll.bytes", ModuleBytes("game", 1), true);
  loader_.Load([&] { ++succeeded_; });
  ASSERT_TRUE(FramesUntil([&] { return succeeded_ > 0; }));
  // Lists the corrupt module alone; Game, which comes after it, loaded on the first try.
  EXPECT_EQ(loader_.m_vReLoadDlls_HOT, std::vector<std::string>{"GamePre.dll.bytes"});
  EXPECT_TRUE(Logged("LoadHotError True "));
  // The retry found the plain copy in the package.
  EXPECT_GT(host::ComponentRegistry::ModuleOf("HotTestGamePre"), 0);
  EXPECT_GT(host::ComponentRegistry::ModuleOf("HotTestGame"), 0);
}

TEST_F(HybridInitSplitTest, UnsignedAndBadlySignedFilesAreRefusedLoads) {
  Settings({"HybridPre.dll.bytes"}, {"GamePre.dll.bytes", "Game.dll.bytes"});
  SigningKey other;
  // The three files fail in different ways: local without a signature, packaged without a
  // signature, and local with a signature by a key the settings do not name.
  Store(LocalFolder(), "HybridPre.dll.bytes", Metadata("HybridPre"), true, false);
  Store(PackagedFolder(), "GamePre.dll.bytes", ModuleBytes("game_pre", 1), true, false);
  Store(LocalFolder(), "Game.dll.bytes", ModuleBytes("game", 1), true, true, &other);
  LogCapture errors(host::LogType::Error);
  loader_.Load([&] { ++succeeded_; });
  // Refused files do not stop the sequence: success is still reported, with none of the three
  // loaded.
  ASSERT_TRUE(FramesUntil([&] { return succeeded_ > 0; }));
  EXPECT_FALSE(host::CodeRuntime::IsMetadataLoaded("HybridPre"));
  EXPECT_EQ(host::ComponentRegistry::ModuleOf("HotTestGamePre"), -1);
  EXPECT_EQ(host::ComponentRegistry::ModuleOf("HotTestGame"), -1);
  EXPECT_TRUE(Logged("LoadAOTError True 10 "));
  EXPECT_TRUE(Logged("LoadHotError True the code module GamePre is not trusted"));
  std::size_t refusals = 0;
  // rfind with position 0 matches only at the start of the line, and each match adds 1.
  for (const auto& m : errors.messages) refusals += m.rfind("Code: refused ", 0) == 0;
  // One refusal for each file. The retries look for plain names, under which nothing is stored, so
  // they add no more.
  EXPECT_EQ(refusals, 3u);
}

TEST_F(HybridInitSplitTest, TheDevelopmentSettingAllowsUnsignedCodeAndSaysSoAtEveryStart) {
  // The last argument allows unsigned code; the module below is stored without a ".sig" file.
  Settings({}, {"Game.dll.bytes"}, true);
  Store(LocalFolder(), "Game.dll.bytes", ModuleBytes("game", 1), true, false);
  LogCapture warnings(host::LogType::Warning);
  loader_.Load([&] { ++succeeded_; });
  ASSERT_EQ(succeeded_, 1);
  EXPECT_GT(host::ComponentRegistry::ModuleOf("HotTestGame"), 0);
  std::size_t loud = 0;
  for (const auto& m : warnings.messages) loud += m.find("UNSIGNED HOT-UPDATE CODE IS ALLOWED") != std::string::npos;
  // The warning belongs to the start of a load.
  EXPECT_EQ(loud, 1u);
  // A second loader in the same process has to warn again. The capture still holds the first
  // warning, so the expected count is 2 and not 1.
  HybridInitSplit again;
  again.Load([] {});
  loud = 0;
  for (const auto& m : warnings.messages) loud += m.find("UNSIGNED HOT-UPDATE CODE IS ALLOWED") != std::string::npos;
  EXPECT_EQ(loud, 2u);
}

TEST_F(HybridInitSplitTest, TheManagerStartsTheAssetSystemFirstThenLoadsThenReports) {
  Settings({}, {"Game.dll.bytes"});
  Store(LocalFolder(), "Game.dll.bytes", ModuleBytes("game", 1), true);
  std::vector<std::string> order;
  std::function<void()> assetsReady;
  // Stands in for the asset system: it notes the call and keeps the completion callback, so the
  // test decides when the assets are ready.
  hybrid::HotInitManagerSplit::AssetSystemStarter() = [&](std::function<void()> done) {
    order.push_back("assets");
    assetsReady = std::move(done);
  };
  hybrid::HotInitManagerSplit manager([&] { order.push_back("success"); });
  manager.HotInit();
  // HotInit has started the assets and nothing else; no module may load before they report ready.
  EXPECT_EQ(order, std::vector<std::string>{"assets"});
  EXPECT_EQ(host::ComponentRegistry::ModuleOf("HotTestGame"), -1);
  // Runs the load. The module is a local file, so success is reported before this call returns.
  assetsReady();
  // The starter is a static hook whose lambda refers to locals of this test, so it has to be
  // cleared before they go out of scope.
  hybrid::HotInitManagerSplit::AssetSystemStarter() = nullptr;
  EXPECT_EQ(order, (std::vector<std::string>{"assets", "success"}));
  EXPECT_GT(host::ComponentRegistry::ModuleOf("HotTestGame"), 0);
}

}  // namespace
}  // namespace hotcode_test

namespace hotcode_test {
namespace {

using StartupServiceLinksTest = HotCodeFixture;

TEST_F(StartupServiceLinksTest, TheUpdateManagerLinksItselfAndTheLoaderIntoTheFlow) {
  // SetUp has already added a manager. Clearing the links here makes the check below depend on the
  // components added after this line.
  hybrid::StartupLinks::ResetForTests();
  manager_->gameObject()->AddComponent<hybrid::ABUpdateManager>();  // a second one changes nothing
  auto* manager = host::GameObject::Create("Other")->AddComponent<hybrid::ABUpdateManager>();
  (void)manager;
  ASSERT_TRUE(hybrid::StartupLinks::HasUpdateManager());
  // The local version is parsed before the question whether resources need an update is asked.
  hybrid::StartupLinks::UpdateManager().ParseLocalVersion();
  EXPECT_FALSE(hybrid::StartupLinks::UpdateManager().IsNeedUpdateRes());

  Settings({}, {"Game.dll.bytes"});
  Store(LocalFolder(), "Game.dll.bytes", ModuleBytes("game", 1), true);
  int succeeded = 0;
  // Through the asset system's facade first, which answers in a later frame.
  hybrid::StartupLinks::RunHotInit([&] { ++succeeded; });
  // Unlike a direct Load with local files, this needs frames, because the asset system comes
  // first.
  ASSERT_TRUE(FramesUntil([&] { return succeeded > 0; }));
  EXPECT_EQ(succeeded, 1);
  EXPECT_GT(host::ComponentRegistry::ModuleOf("HotTestGame"), 0);

  // The version-archive completion reads "" as no error.
  std::optional<std::optional<std::string>> error;
  // Stores the same version that Init gets below.
  hybrid::CFileMiddle::SaveLocalVer(hybrid::CResPath::GetLocalPath("LocalVersion.txt"), "1.0.2");
  ASSERT_TRUE(hybrid::StartupLinks::UpdateManager().Init("1.0.2|10\n", "1.0.2"));
  hybrid::StartupLinks::UpdateManager().StartUpdateResZip(
      nullptr, [&](const std::optional<std::string>& e, const std::any&) { error = e; });
  // No frame is stepped in between, so the completion has to come within StartUpdateResZip itself.
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->has_value());  // string 27: nothing to fetch is an error
  // The links are process-wide, so they are dropped before the fixture takes down the engine and
  // its managers.
  hybrid::StartupLinks::ResetForTests();
}

}  // namespace
}  // namespace hotcode_test
