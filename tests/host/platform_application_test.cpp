/*
 * Checks the process-wide Application state together with the name tables and locale lookups
 * around it. Application is reached through static calls, so one configuration is shared by the
 * whole process, and the fixture resets it before and after each test that uses it. The usual path
 * is to fill an AppSettings, hand it to Configure and read the outcome back through the getters,
 * with a temporary folder as the place for data. Lookups that need no shared state are plain TEST
 * cases.
 */
#include "host/platform/application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>

#include "host/platform/app_settings.h"
#include "tests/host/platform_test_support.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The folder is a member, so it exists before SetUp and is removed after TearDown. By the time it
// disappears, Application has already dropped the paths that pointed into it.
class ApplicationTest : public ::testing::Test {
 protected:
  // Resetting beforehand matters too, because a test outside this fixture in the same process may
  // have left settings behind.
  void SetUp() override { Application::ResetForTests(); }
  void TearDown() override { Application::ResetForTests(); }
  TempDir dir;
};

// Restores an environment variable when the test ends.
class EnvVar {
 public:
  // A null value unsets the variable, while "" sets it to an empty string; the language test needs
  // both. The old value is copied before setenv runs, since the pointer from getenv may not
  // survive the change. Only the pointer to the name is kept, so the name must outlive the object,
  // as a literal does.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // A variable that was absent is removed again, not left empty. Nested objects for one name
  // unwind in reverse order, so the outermost one puts back the original value.
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // A copy would restore the variable a second time, possibly over a later change.
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  // No value means the variable was unset, which differs from set but empty.
  std::optional<std::string> old_;
};

TEST(SystemLanguageNames, KeepTheEngineOrderAndRoundTrip) {
  // The position in this table is the expected enum value: Afrikaans is 0, English 10, and Unknown
  // comes last at 42.
  const char* expected[] = {
      "Afrikaans", "Arabic",     "Basque",     "Belarusian", "Bulgarian",     "Catalan",          "Chinese",
      "Czech",     "Danish",     "Dutch",      "English",    "Estonian",      "Faroese",          "Finnish",
      "French",    "German",     "Greek",      "Hebrew",     "Hungarian",     "Icelandic",        "Indonesian",
      "Italian",   "Japanese",   "Korean",     "Latvian",    "Lithuanian",    "Norwegian",        "Polish",
      "Portuguese", "Romanian",  "Russian",    "SerboCroatian", "Slovak",   "Slovenian",        "Spanish",
      "Swedish",   "Thai",       "Turkish",    "Ukrainian",  "Vietnamese",    "ChineseSimplified", "ChineseTraditional",
      "Unknown",
  };
  // Stops the test on a length mismatch, so the loop does not cast indexes that have no
  // enumerator. A language added before Unknown fails here until the table gets it too: 43 entries
  // against 42 + 1.
  ASSERT_EQ(std::size(expected), static_cast<size_t>(SystemLanguage::Unknown) + 1);
  for (size_t i = 0; i < std::size(expected); ++i) {
    auto language = static_cast<SystemLanguage>(i);
    EXPECT_STREQ(SystemLanguageName(language), expected[i]);
    EXPECT_EQ(ParseSystemLanguage(expected[i]), language);
  }
  // These literal numbers also catch the enum and the table being reordered together, which the
  // loop would accept.
  EXPECT_EQ(static_cast<int>(SystemLanguage::English), 10);
  EXPECT_EQ(static_cast<int>(SystemLanguage::ChineseSimplified), 40);
  // The misspelling is accepted on input only; the name written for this value is "Hungarian".
  EXPECT_EQ(ParseSystemLanguage("Hugarian"), SystemLanguage::Hungarian);
  // Matching is case-sensitive, and "10" is refused even though it is the numeric value of
  // English.
  EXPECT_EQ(ParseSystemLanguage("english"), std::nullopt);
  EXPECT_EQ(ParseSystemLanguage(""), std::nullopt);
  EXPECT_EQ(ParseSystemLanguage("10"), std::nullopt);
}

TEST(PlatformNames, RoundTrip) {
  for (auto p : {RuntimePlatform::WindowsPlayer, RuntimePlatform::WindowsEditor, RuntimePlatform::Android,
                 RuntimePlatform::IPhonePlayer, RuntimePlatform::LinuxPlayer, RuntimePlatform::OSXPlayer})
    EXPECT_EQ(ParseRuntimePlatform(RuntimePlatformName(p)), p);
  EXPECT_STREQ(RuntimePlatformName(RuntimePlatform::IPhonePlayer), "IPhonePlayer");
  // Platform names are case-sensitive as well, and an unknown name gives an empty optional, not a
  // default platform.
  EXPECT_EQ(ParseRuntimePlatform("android"), std::nullopt);
  for (auto r : {NetworkReachability::NotReachable, NetworkReachability::ReachableViaCarrierDataNetwork,
                 NetworkReachability::ReachableViaLocalAreaNetwork})
    EXPECT_EQ(ParseNetworkReachability(NetworkReachabilityName(r)), r);
}

TEST(SystemLanguageFromLocale, MapsPosixLocales) {
  // The table covers both separators, '_' and '-', upper-case language codes, and encoding or
  // modifier suffixes that must not matter. For Chinese an explicit script beats the region: zh_CN
  // is Simplified, but zh-Hant-CN is Traditional. Without either, plain zh stays the general
  // Chinese.
  struct Case {
    const char* locale;
    SystemLanguage expected;
  } cases[] = {
      {"en_US.UTF-8", SystemLanguage::English},
      {"de_DE", SystemLanguage::German},
      {"JA_JP.eucJP", SystemLanguage::Japanese},
      {"pt-BR", SystemLanguage::Portuguese},
      {"nb_NO.UTF-8", SystemLanguage::Norwegian},
      {"sr_RS@latin", SystemLanguage::SerboCroatian},
      {"he_IL", SystemLanguage::Hebrew},
      {"zh_CN.UTF-8", SystemLanguage::ChineseSimplified},
      {"zh_SG", SystemLanguage::ChineseSimplified},
      {"zh-Hans", SystemLanguage::ChineseSimplified},
      {"zh_TW.Big5", SystemLanguage::ChineseTraditional},
      {"zh_HK", SystemLanguage::ChineseTraditional},
      {"zh-Hant-CN", SystemLanguage::ChineseTraditional},
      {"zh", SystemLanguage::Chinese},
      {"C", SystemLanguage::Unknown},
      {"C.UTF-8", SystemLanguage::Unknown},
      {"POSIX", SystemLanguage::Unknown},
      {"", SystemLanguage::Unknown},
      {"xx_YY", SystemLanguage::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemLanguageFromLocale(c.locale), c.expected) << c.locale;
}

TEST_F(ApplicationTest, DesktopLanguageFollowsTheEnvironment) {
  // LC_MESSAGES is set but empty, and must be passed over just like the unset LC_ALL so that LANG
  // decides.
  EnvVar all("LC_ALL", nullptr), messages("LC_MESSAGES", ""), lang("LANG", "fr_FR.UTF-8");
  // SetUp ran before the variables changed, so this drops any language already taken from the real
  // environment.
  Application::ResetForTests();
  EXPECT_EQ(Application::systemLanguage(), SystemLanguage::French);
  {
    // LC_ALL outranks LANG. The block ends its life early, because the Unknown check below needs
    // LC_ALL unset again.
    EnvVar over("LC_ALL", "ja_JP.UTF-8");
    EXPECT_EQ(SystemLanguageFromEnvironment(), SystemLanguage::Japanese);
  }
  EnvVar none("LANG", nullptr);
  EXPECT_EQ(SystemLanguageFromEnvironment(), SystemLanguage::Unknown);

  // Settings win over the environment.
  AppSettings s;
  s.dataPath = dir / "data";
  // LANG is unset at this point, so Korean can only come from the settings.
  s.language = SystemLanguage::Korean;
  Application::Configure(s);
  EXPECT_EQ(Application::systemLanguage(), SystemLanguage::Korean);
}

TEST_F(ApplicationTest, DefaultsBeforeConfigure) {
  EXPECT_EQ(Application::dataPath(), "");
  EXPECT_EQ(Application::persistentDataPath(), "");
  EXPECT_EQ(Application::platform(), RuntimePlatform::WindowsPlayer);
  EXPECT_FALSE(Application::isEditor());
  EXPECT_FALSE(Application::isMobilePlatform());
  EXPECT_EQ(Application::internetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
  EXPECT_EQ(Application::sleepTimeout(), SleepTimeout::SystemSetting);
  // The screen size and the identity strings are only required to be usable, so their default
  // values can change without breaking this test.
  EXPECT_GT(Application::screenWidth(), 0);
  EXPECT_GT(Application::screenHeight(), 0);
  EXPECT_FALSE(Application::deviceModel().empty());
  EXPECT_FALSE(Application::operatingSystem().empty());
  EXPECT_FALSE(Application::identifier().empty());
  EXPECT_FALSE(Application::quitRequested());
}

TEST_F(ApplicationTest, ConfigureNormalisesFoldersAndCreatesTheWritableOnes) {
  AppSettings s;
  // Has a parent step and a trailing slash: "x/../data/" must come out as "data" even though the
  // folder x does not exist.
  s.dataPath = dir / "x/../data/";
  s.streamingAssetsPath = dir / "packaged//";
  // Neither level exists yet, so Configure has to create the parent "deep" as well.
  s.persistentDataPath = dir / "deep/persistent";
  s.temporaryCachePath = dir / "cache";
  Application::Configure(s);

  // Builds the expected prefix by the same lexical rules. Nothing is looked up on disk, so
  // symbolic links in the temporary path stay as they are.
  std::string root = fs::absolute(dir.path()).lexically_normal().generic_string();
  EXPECT_EQ(Application::dataPath(), root + "/data");
  EXPECT_EQ(Application::streamingAssetsPath(), root + "/packaged");
  EXPECT_EQ(Application::persistentDataPath(), root + "/deep/persistent");
  EXPECT_EQ(Application::temporaryCachePath(), root + "/cache");
  EXPECT_TRUE(fs::is_directory(dir / "deep/persistent"));
  EXPECT_TRUE(fs::is_directory(dir / "cache"));
  // The data and packaged folders are read-only inputs: never created.
  EXPECT_FALSE(fs::exists(dir / "data"));
  EXPECT_FALSE(fs::exists(dir / "packaged"));
}

TEST_F(ApplicationTest, FoldersDefaultToSiblingsOfTheDataFolder) {
  AppSettings s;
  // Only the data folder is given; the other three are expected beside it, under its parent, not
  // inside it.
  s.dataPath = dir / "data";
  Application::Configure(s);
  std::string root = fs::absolute(dir.path()).lexically_normal().generic_string();
  EXPECT_EQ(Application::streamingAssetsPath(), root + "/packaged");
  EXPECT_EQ(Application::persistentDataPath(), root + "/persistent");
  EXPECT_EQ(Application::temporaryCachePath(), root + "/cache");
  EXPECT_TRUE(fs::is_directory(dir / "persistent"));
}

TEST_F(ApplicationTest, FailedConfigureChangesNothing) {
  AppSettings good;
  good.dataPath = dir / "data";
  good.identifier = "com.example.first";
  Application::Configure(good);
  const std::string persistent = Application::persistentDataPath();

  // A regular file where a parent folder is needed makes folder creation fail whatever permissions
  // the test runs with.
  testing_support::WriteFile(dir / "blocker", "a file, not a folder");
  AppSettings bad;
  // Every field set here differs from the first settings, so a partly applied Configure would show
  // up in one of the checks below.
  bad.dataPath = dir / "other";
  bad.persistentDataPath = dir / "blocker/persistent";
  bad.identifier = "com.example.second";
  bad.platform = RuntimePlatform::Android;
  EXPECT_THROW(Application::Configure(bad), std::runtime_error);
  EXPECT_EQ(Application::persistentDataPath(), persistent);
  EXPECT_EQ(Application::identifier(), "com.example.first");
  EXPECT_EQ(Application::platform(), RuntimePlatform::WindowsPlayer);
  EXPECT_FALSE(fs::exists(dir / "other"));

  // The data folder is a valid one, leaving the zero width as the reason for the throw.
  AppSettings badScreen;
  badScreen.dataPath = dir / "data";
  badScreen.screenWidth = 0;
  EXPECT_THROW(Application::Configure(badScreen), std::runtime_error);
}

TEST_F(ApplicationTest, ConfigureAppliesIdentityAndKeepsDefaultsForUnsetValues) {
  AppSettings s;
  s.dataPath = dir / "data";
  s.platform = RuntimePlatform::Android;
  s.deviceModel = "Pixel 7";
  s.operatingSystem = "Android OS 14 / API-34";
  s.screenWidth = 1080;
  s.screenHeight = 2400;
  s.developmentBuild = false;
  s.identifier = "com.example.game";
  s.version = "1.2.0";
  s.internetReachability = NetworkReachability::ReachableViaCarrierDataNetwork;
  Application::Configure(s);
  EXPECT_EQ(Application::platform(), RuntimePlatform::Android);
  EXPECT_TRUE(Application::isMobilePlatform());
  EXPECT_EQ(Application::deviceModel(), "Pixel 7");
  EXPECT_EQ(Application::operatingSystem(), "Android OS 14 / API-34");
  EXPECT_EQ(Application::screenWidth(), 1080);
  EXPECT_EQ(Application::screenHeight(), 2400);
  EXPECT_FALSE(Application::isDebugBuild());
  EXPECT_EQ(Application::identifier(), "com.example.game");
  EXPECT_EQ(Application::version(), "1.2.0");
  EXPECT_EQ(Application::internetReachability(), NetworkReachability::ReachableViaCarrierDataNetwork);
  // The settings above say nothing about sleep, so the default must still hold after Configure.
  EXPECT_EQ(Application::sleepTimeout(), SleepTimeout::SystemSetting);

  Application::ResetForTests();
  EXPECT_EQ(Application::platform(), RuntimePlatform::WindowsPlayer);
  EXPECT_EQ(Application::internetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
  EXPECT_EQ(Application::dataPath(), "");
}

TEST_F(ApplicationTest, RuntimeSettersAndQuit) {
  Application::SetInternetReachability(NetworkReachability::NotReachable);
  EXPECT_EQ(Application::internetReachability(), NetworkReachability::NotReachable);
  Application::SetSleepTimeout(SleepTimeout::NeverSleep);
  EXPECT_EQ(Application::sleepTimeout(), -1);
  Application::SetPlatform(RuntimePlatform::WindowsEditor);
  EXPECT_TRUE(Application::isEditor());
  Application::SetScreenSize(800, 600);
  // The setter reports a bad size as invalid_argument, where Configure uses runtime_error. It must
  // throw before storing anything, so 800 x 600 remains.
  EXPECT_THROW(Application::SetScreenSize(0, 600), std::invalid_argument);
  EXPECT_EQ(Application::screenWidth(), 800);
  EXPECT_EQ(Application::screenHeight(), 600);

  Application::Quit(3);
  // The first request wins: a later Quit(0) must not replace exit code 3.
  Application::Quit(0);
  EXPECT_TRUE(Application::quitRequested());
  EXPECT_EQ(Application::exitCode(), 3);
}

TEST_F(ApplicationTest, GettersAreSafeWhileAnotherThreadConfigures) {
  AppSettings a, b;
  a.dataPath = dir / "a/data";
  b.dataPath = dir / "b/data";
  // Applying each configuration once on this thread records the two answers that the reader may
  // see later.
  Application::Configure(a);
  const std::string pa = Application::persistentDataPath();
  Application::Configure(b);
  const std::string pb = Application::persistentDataPath();

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      std::string p = Application::persistentDataPath();
      // Failures are counted here and asserted on the main thread after the join. A path mixed
      // from two configurations would equal neither pa nor pb.
      if (p != pa && p != pb) ++bad;
      (void)Application::internetReachability();
    }
  });
  for (int i = 0; i < 200; ++i) {
    // Even rounds apply b and odd rounds a, so the path keeps switching while the reader runs.
    Application::Configure(i % 2 ? a : b);
    Application::SetInternetReachability(i % 2 ? NetworkReachability::NotReachable
                                               : NetworkReachability::ReachableViaLocalAreaNetwork);
  }
  stop = true;
  // The flag must be set first or the join would wait forever. Joining also ends the use of the
  // locals captured by reference.
  reader.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace host
