// The splash sequence on the manual clock: the maker splash held until the
// audit-mode request ends, the second logo, the login images, and images
// that are missing, broken or never arrive.

#include <gtest/gtest.h>

#include <string>

#include "hybrid/screens/msgbox/ui_waiting_static.h"
#include "hybrid/screens/splash/app_game_texture.h"
#include "hybrid/screens/splash/ui_loading_static.h"
#include "hybrid/screens/splash/ui_splash.h"
#include "screens_test_support.h"

namespace splash_sequence_test {

using namespace hybrid;
using screens_test_support::Px;

// Steps the splash screen through its frames on a manual clock and checks which picture is up, for
// how long, and when the callback given to StartShow arrives. A test writes the images it wants,
// calls Load to build the scene, then Start to ask for the sequence; AtuditModeFileOver decides
// whether that sequence may pass the maker splash. Images have to be written before Load, because
// the maker-splash routine already starts when the scene is created. played counts finished
// sequences, so a second pass can be told from the first.
class SplashSequenceTest : public screens_test_support::ScreensFixture {
 protected:
  // Each image has its own colour, so a single pixel in the middle of the screen tells which one
  // is showing.
  void WriteAllImages() {
    WriteImage("GameTexture/splash-Common.png", 64, 36, {200, 30, 30, 255});
    WriteImage("GameTexture/loading.png", 64, 36, {30, 30, 200, 255});
    WriteImage("GameTexture/loginbg.png", 32, 18, {10, 200, 10, 255});
    WriteImage("GameTexture/login_logo.png", 16, 16, {250, 250, 0, 255});
    WriteImage("GameTexture/ef.png", 64, 36, {250, 250, 250, 255});
    WriteImage("GameTexture/splash.png", 64, 36, {90, 90, 90, 255});
  }
  // The ASSERT leaves only this helper, not the test that called it.
  void Load() {
    LoadScene("splash_scene.json");
    splash = CUISplash::Inst();
    ASSERT_NE(splash, nullptr);
  }
  host::GameObject* Maker() { return splash->m_goQZTSplash.Get().get(); }
  // Tells whether a picture was loaded, which is separate from the object being active: without an
  // image file the sequence still runs.
  bool MakerImage() { return splash->m_textureQZTSplash.Get()->mainTexture != nullptr; }
  int played = 0;
  // May be called more than once; each finished sequence adds one to played. The callback holds
  // this fixture and expects an empty argument.
  void Start() {
    splash->StartShow([this](const std::any& a) {
      EXPECT_FALSE(a.has_value());
      ++played;
    });
  }
  // As a member it exists before the test body runs, so warnings raised while the scene is built
  // are caught too.
  screens_test_support::ConsoleCapture console;
  CUISplash* splash = nullptr;
};

TEST_F(SplashSequenceTest, StartShowBeforeTheAuditModeRequestEndsKeepsTheMakerSplash) {
  WriteAllImages();
  Load();
  Start();
  ASSERT_TRUE(StepUntil([&] { return Maker()->activeSelf(); }, 30));
  EXPECT_TRUE(MakerImage());
  // Red maker splash over the whole screen.
  EXPECT_EQ(PixelOf(Render(), 640, 360), (Px{200, 30, 30, 255}));
  // Far longer than the 5 seconds an image is waited for, so the hold is shown not to run out by
  // itself.
  StepSeconds(20);
  EXPECT_TRUE(Maker()->activeSelf()) << "held while the audit-mode request runs";
  EXPECT_EQ(played, 0);
  EXPECT_FALSE(splash->m_bQZTSplash);

  // Setting the flag by hand plays the part of the request coming to its end.
  Config_HybridPre::Inst()->AtuditModeFileOver = true;
  ASSERT_TRUE(StepUntil([&] { return played == 1; }, 30));
  EXPECT_TRUE(splash->m_bQZTSplash);
  EXPECT_FALSE(Maker()->activeSelf());
  EXPECT_TRUE(CUILoading_Static::Inst()->Visible());
  // The loading background from loading.png.
  EXPECT_EQ(PixelOf(Render(), 640, 360), (Px{30, 30, 200, 255}));
  CAppGameTexture* textures = CAppGameTexture::Inst();
  EXPECT_TRUE(textures->m_bLoadLoginBG);
  EXPECT_TRUE(textures->m_bLoadLoginLogo);
  ASSERT_NE(textures->GetGameTexture(EM_GameTexture::LoginBG), nullptr);
  // The two login images differ in width, 32 and 16, so a mix-up of the two kinds would be
  // noticed.
  EXPECT_EQ(textures->GetGameTexture(EM_GameTexture::LoginBG)->width(), 32);
  EXPECT_EQ(textures->GetGameTexture(EM_GameTexture::LoginLogo)->width(), 16);
  EXPECT_EQ(textures->gameObject()->Name(), "CAppGameTexture");
  // The message is built only when the check fails, so front() is not reached on an empty list.
  EXPECT_TRUE(console.warnings.empty()) << console.warnings.front();
  const std::string log = LogText();
  EXPECT_NE(log.find("CoLoadSplash_WWW:" + (packaged() / "GameTexture/splash-Common.png").string()), std::string::npos)
      << log;
  EXPECT_NE(log.find("CoLoadSplash_WWW:Suc"), std::string::npos);
  EXPECT_NE(log.find("[INFO]" + (packaged() / "GameTexture/loginbg.png").string()), std::string::npos);
}

TEST_F(SplashSequenceTest, StartShowAfterTheAuditModeRequestProceedsAtOnce) {
  WriteAllImages();
  Load();
  Config_HybridPre::Inst()->AtuditModeFileOver = true;
  // The maker splash finishes without StartShow once the flag is set; waiting for that here leaves
  // Start nothing to be held by.
  ASSERT_TRUE(StepUntil([&] { return splash->m_bQZTSplash; }, 30));
  Start();
  int frames = 0;
  // Steps by hand because the number of frames is itself checked; the cap of 30 ends the loop if
  // the callback never comes.
  while (played == 0 && frames < 30) {
    Step();
    ++frames;
  }
  EXPECT_EQ(played, 1);
  // Only the image reads lie between: well under a second (the second
  // logo alone would take 45 frames, the audit-mode request for ever).
  EXPECT_LE(frames, 20);
}

TEST_F(SplashSequenceTest, TheSecondLogoShowsForItsTimeOnlyWhenTheSceneCarriesIt) {
  // ef.png is in the folder from the start, yet the second logo has no image until LoadEFTexture
  // is called, so the file alone does not bring the wait.
  WriteAllImages();
  Load();
  Config_HybridPre::Inst()->AtuditModeFileOver = true;
  ASSERT_TRUE(StepUntil([&] { return splash->m_bQZTSplash; }, 30));
  // Without an image on the second logo: no wait.
  Start();
  ASSERT_TRUE(StepUntil([&] { return played == 1; }, 20)) << "no 1.5 s wait (45 frames)";
  EXPECT_FALSE(splash->g_ef.Get()->activeSelf());

  // With one: shown for m_fEFTime (1.5 s) before the loading screen.
  ASSERT_TRUE(splash->LoadEFTexture());
  // A second pass on the same splash: played is already 1 and must reach 2.
  Start();
  ASSERT_TRUE(StepUntil([&] { return splash->g_ef.Get()->activeSelf(); }, 20));
  EXPECT_EQ(PixelOf(Render(), 640, 360), (Px{250, 250, 250, 255}));
  // At 30 frames a second this is 42 of the logo's 45 frames, so it must still be up and the
  // callback must not have come again.
  StepSeconds(1.4);
  EXPECT_EQ(played, 1);
  EXPECT_TRUE(splash->g_ef.Get()->activeSelf());
  // About three frames of the logo's time are left, so 25 is ample, yet too few for another full
  // 1.5 seconds.
  ASSERT_TRUE(StepUntil([&] { return played == 2; }, 25));
  EXPECT_FALSE(splash->g_ef.Get()->activeSelf());
}

// Missing and broken images are left out; the sequence still ends, with a
// warning naming each image that did not come.
TEST_F(SplashSequenceTest, MissingOrBrokenImagesDoNotStopTheSequence) {
  // The data opens with a correct PNG signature and then breaks off into text, so it fails in
  // decoding. The other images are not written at all, which covers the missing case in the same
  // run.
  WriteBytes("GameTexture/loginbg.png", "\x89PNG\r\n\x1a\n not really");
  Load();
  Config_HybridPre::Inst()->AtuditModeFileOver = true;
  Start();
  ASSERT_TRUE(StepUntil([&] { return played == 1; }, 30));
  EXPECT_FALSE(MakerImage());
  // The loading screen is reached with an empty background rather than being held back.
  EXPECT_EQ(splash->m_textureLoading.Get()->mainTexture, nullptr);
  CAppGameTexture* textures = CAppGameTexture::Inst();
  EXPECT_FALSE(textures->m_bLoadLoginBG);
  EXPECT_FALSE(textures->m_bLoadLoginLogo);
  EXPECT_EQ(textures->GetGameTexture(EM_GameTexture::LoginBG), nullptr);
  EXPECT_TRUE(console.AnyWarningHas("GameTexture/loginbg.png could not be loaded"));
  EXPECT_TRUE(console.AnyWarningHas("GameTexture/login_logo.png could not be loaded"));
  bool missingLine = false;
  // The whole line has to match, with its leading blank, and one such line among the others is
  // enough.
  for (const auto& l : console.lines) missingLine |= l == " : Cannot connect to destination host";
  EXPECT_TRUE(missingLine) << "fetch errors go to the console as \" : <error>\"";
}

TEST_F(SplashSequenceTest, AnImageThatNeverArrivesIsGivenUpAfterTheWaitTime) {
  WriteAllImages();
  Load();
  Config_HybridPre::Inst()->AtuditModeFileOver = true;
  Start();
  // Stop the login image load in the frame it starts: its flag is never
  // set and its load never ends.
  CAppGameTexture* textures = nullptr;
  // Searches with FindObjectOfType because Inst() makes the object when there is none, which would
  // end this loop before the sequence had started its load.
  ASSERT_TRUE(StepUntil([&] {
    textures = engine_->FindObjectOfType<CAppGameTexture>();
    return textures != nullptr;
  }, 30));
  textures->StopAllCoroutines();
  const double started = host::Time::realtimeSinceStartupAsDouble();
  // 400 frames are over 13 seconds, well past the 5 second limit, so a failure here means the wait
  // never ended.
  ASSERT_TRUE(StepUntil([&] { return played == 1; }, 400));
  const double waited = host::Time::realtimeSinceStartupAsDouble() - started;
  EXPECT_GE(waited, splash->m_fImageWaitTime);
  // The half second, 15 frames, leaves room for the steps between giving up and the callback.
  EXPECT_LT(waited, splash->m_fImageWaitTime + 0.5);
  EXPECT_TRUE(console.AnyWarningHas("GameTexture/loginbg.png did not arrive within 5 seconds"));
}

TEST_F(SplashSequenceTest, ASceneWithoutMakerSplashGoesOnOnceTheAuditModeIsKnown) {
  Load();
  splash->m_goQZTSplash.Reset();
  // The maker-splash routine ran at creation; run the scene's case again.
  auto doc = screens_test_support::ReadJsonFile(screens_test_support::FixturePath("splash_scene.json"));
  // The reference is erased from the document before it is built, so the new splash finds no maker
  // object when its routine starts at creation.
  for (auto& o : doc["objects"])
    for (auto& c : o["components"])
      if (c["type"] == "CUISplash") c["fields"].erase("m_goQZTSplash");
  // The old scene has to go first, or CUISplash::Inst() could still find the old splash.
  for (auto& r : roots_) engine_->DestroyImmediate(r.get());
  Step();
  roots_ = host::BuildDocument(doc);
  // Until this line splash points at the destroyed object and must not be used.
  splash = CUISplash::Inst();
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(console.AnyWarningHas("no maker splash"));
  Start();
  // Two seconds are 60 frames, twice what the sequence gets below once the flag is set.
  StepSeconds(2);
  EXPECT_EQ(played, 0) << "still waits for the audit-mode request";
  Config_HybridPre::Inst()->AtuditModeFileOver = true;
  ASSERT_TRUE(StepUntil([&] { return played == 1; }, 30));
  EXPECT_FALSE(splash->m_bQZTSplash) << "the maker splash never finished";
}

TEST_F(SplashSequenceTest, AlternativeSequenceShowsTheSplashForItsTime) {
  WriteAllImages();
  Load();
  splash->PlaySplash();
  ASSERT_TRUE(StepUntil([&] { return splash->g_Splash.Get()->activeSelf(); }, 20));
  // 39 frames in, the splash is still running; it must then end within the next 30.
  StepSeconds(1.3);
  EXPECT_NE(splash->m_textureEF.Get()->mainTexture, nullptr) << "the second logo is loaded on the way";
  EXPECT_FALSE(splash->m_bSplash);
  ASSERT_TRUE(StepUntil([&] { return splash->m_bSplash; }, 30));
  EXPECT_FALSE(splash->g_Splash.Get()->activeSelf());
}

TEST_F(SplashSequenceTest, FacadePathsAndTheTitlesOfTheStringStore) {
  // No images are written here, which is why LoadSplashTexture has to return false at the end.
  Load();
  EXPECT_EQ(splash->SplashPath(), "GameTexture/splash.png");
  EXPECT_EQ(splash->LoadingBGPath(), "GameTexture/loading.png");
  EXPECT_EQ(CUISplash::LoginBGPath(), "GameTexture/loginbg.png");
  // Stops the test when nothing is attached, before the hook is called on the next line. Its first
  // text goes to the loading screen and its second to the waiting indicator.
  ASSERT_TRUE(CTBLInfo_BaseStatic::s_dgSplashTitles);
  CTBLInfo_BaseStatic::s_dgSplashTitles("启动中", "请稍候");
  EXPECT_EQ(CUILoading_Static::Inst()->Title(), "启动中");
  EXPECT_EQ(CUIWaiting_Static::Inst()->Title(), "请稍候");
  EXPECT_FALSE(splash->LoadSplashTexture()) << "no splash.png in this deployment";
}

TEST(AppGameTextureTest, FirstImageOfAKindStaysAndClearDropsAll) {
  // Built without the fixture, since no scene is needed. The clock is declared before the engine
  // that uses it and so is destroyed after it.
  host::ManualClock clock;
  host::Engine engine(clock);
  CAppGameTexture* textures = CAppGameTexture::Inst();
  ASSERT_NE(textures, nullptr);
  auto first = std::make_shared<host::Texture2D>(2, 2);
  auto second = std::make_shared<host::Texture2D>(4, 4);
  textures->AddGameTexture(EM_GameTexture::LoginBG, first);
  // The second add is ignored rather than replacing the texture: the 2 x 2 one must come back, as
  // the same object.
  textures->AddGameTexture(EM_GameTexture::LoginBG, second);
  EXPECT_EQ(textures->GetGameTexture(EM_GameTexture::LoginBG), first);
  EXPECT_EQ(textures->GetGameTexture(EM_GameTexture::Splash), nullptr);
  // No load runs in this test, so the flags are raised by hand to give ClearGameTexture something
  // to reset.
  textures->m_bLoadLoginBG = textures->m_bLoadLoginLogo = true;
  textures->ClearGameTexture();
  EXPECT_EQ(textures->GetGameTexture(EM_GameTexture::LoginBG), nullptr);
  EXPECT_FALSE(textures->m_bLoadLoginBG);
  EXPECT_FALSE(textures->m_bLoadLoginLogo);
  EXPECT_EQ(CAppGameTexture::Inst(), textures) << "found again, not made twice";
}

}  // namespace splash_sequence_test

namespace splash_sequence_test {

// At creation the splash activates the objects it lists and hides the
// demo chooser.
TEST_F(SplashSequenceTest, CreationActivatesItsObjectsAndHidesTheChooser) {
  auto doc = screens_test_support::ReadJsonFile(screens_test_support::FixturePath("splash_scene.json"));
  auto& objects = doc["objects"];
  const int rootId = objects[0]["id"];
  // Listed starts inactive and Chooser active, the opposite of what is expected, so the checks
  // pass only if the splash changed both.
  objects.push_back({{"id", 90001}, {"name", "Listed"}, {"active", false}, {"parent", rootId}, {"components", nlohmann::json::array()}});
  objects.push_back({{"id", 90002}, {"name", "Chooser"}, {"active", true}, {"parent", rootId}, {"components", nlohmann::json::array()}});
  for (auto& o : objects)
    for (auto& c : o["components"])
      if (c["type"] == "CUISplash") {
        // The field takes a list, so the single reference sits in an explicit array; g_chooseDemo
        // below takes one bare reference.
        c["fields"]["m_goActives"] = nlohmann::json::array({{{"ref", 90001}}});
        c["fields"]["g_chooseDemo"] = {{"ref", 90002}};
      }
  roots_ = host::BuildDocument(doc);
  uiRoot = engine_->Find("UI Root");
  // No frame is stepped after the build, so both changes must have happened during creation
  // itself.
  EXPECT_TRUE(Find("Listed")->activeSelf());
  EXPECT_FALSE(Find("Chooser")->activeSelf());
}

}  // namespace splash_sequence_test
