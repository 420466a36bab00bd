// Language choice at load time and through InitLanguageCon, with and without
// an application core, and the deep-link values.
#include <gtest/gtest.h>

#include <string>

#include "tests/channel/config_test_support.h"

namespace config_test {
namespace {

using hybrid::CConfigSplit;
using hybrid::CheckError;
using hybrid::CTBLInfo_BaseStatic;
using hybrid::EM_Language;

// Follows a language from its source to the texts shown. LoadConfig_Common() or InitLanguageCon()
// settles it in the configuration, which hands it on to the string store behind
// CTBLInfo_BaseStatic, and bNeedSaveLanguageCon tells SaveLanguageCon() whether to write it to the
// split file. The sources are the file's language line, the device language looked up in this
// table, the application core and a default. SetCore() installs the core's hooks and has to run
// before the language is chosen.
constexpr const char* kMultilingual =
    "LanguageType\tSystemLanguageList\tNoticePath\tUpdatePath\n"
    "Simplified\tChineseSimplified:Chinese\tNotice.ini\tUpdate.ini\n"
    "English\tEnglish\tNotice_en.ini\tUpdate_en.ini\n"
    "Thai\tThai\tNotice_th.ini\tUpdate_th.ini\n";


class ConfigLanguageTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    // There is no language section here, so a stored language can come only from a split file that
    // a test writes itself.
    WriteResource("[Server]\n100-R-R-r-1-0-u\n");
    WriteDataResource("Static/Config/MultilingualUpdateFile.txt", kMultilingual);
    WriteDataResource("Static/Config/StaticString.txt",
                      StaticStringTable({{EM_Language::Simplified, "简体"},
                                         {EM_Language::English, "English text"},
                                         {EM_Language::Thai, "Thai text"},
                                         {EM_Language::Japanese, "Japanese text"}}));
  }

  // An application core with these settings (it answers both the
  // configuration and the string store).
  void SetCore(EM_Language language, int fontOffset) {
    // Both hooks answer with the same language, so the configuration and the string store cannot
    // disagree about the core. The values are captured by copy because the hooks outlive this
    // call.
    CConfigSplit::s_dgCoreSettings = [=] { return CConfigSplit::CoreSettings{language, fontOffset}; };
    CTBLInfo_BaseStatic::s_dgCoreLanguage = [=] { return std::optional<EM_Language>(language); };
  }

  // Decodes the file by its byte order mark, so that tests can search it as ordinary text.
  std::string SavedText() {
    return hybrid::DecodeTextWithByteOrderMark(hybrid::AsBytes(ReadFile(SplitFile())));
  }
};

TEST_F(ConfigLanguageTest, WithoutCoreOrLanguageLineSimplifiedIsChosenAndMarkedForSaving) {
  Config().LoadConfig_Common();
  EXPECT_TRUE(Config().LanguageInit());
  EXPECT_EQ(Config().Language(), EM_Language::Simplified);
  EXPECT_TRUE(Config().bNeedSaveLanguageCon);
  EXPECT_EQ(CTBLInfo_BaseStatic::Inst()->Language(), EM_Language::Simplified);
  EXPECT_EQ(CTBLInfo_BaseStatic::Inst()->FontOffset(), 0);
  EXPECT_EQ(CTBLInfo_BaseStatic::Inst()->GetString(1), "简体");

  // Loading only sets the flag; the split file appears with SaveLanguageCon(), which stores
  // Simplified as 0.
  ASSERT_FALSE(std::filesystem::exists(SplitFile()));
  Config().SaveLanguageCon();
  EXPECT_NE(SavedText().find("[Language]\n0\n"), std::string::npos);
}

TEST_F(ConfigLanguageTest, TheLanguageLineChoosesTheLanguage) {
  // Japanese has no row in kMultilingual, yet 9 selects it: a stored number is taken directly and
  // not looked up in the table.
  WriteFile(SplitFile(), Utf16File("[Server]\n1-a-b-c-80-1-u\n[Language]\n9\n"));
  Config().LoadConfig_Common();
  EXPECT_EQ(Config().Language(), EM_Language::Japanese);
  EXPECT_FALSE(Config().bNeedSaveLanguageCon);
  EXPECT_EQ(CTBLInfo_BaseStatic::Inst()->Language(), EM_Language::Japanese);
  EXPECT_EQ(CTBLInfo_BaseStatic::Inst()->GetString(1), "Japanese text");

  const std::string before = ReadFile(SplitFile());
  // With the flag clear the save does nothing, and the file keeps its exact bytes.
  Config().SaveLanguageCon();
  EXPECT_EQ(ReadFile(SplitFile()), before);  // not rewritten
}

TEST_F(ConfigLanguageTest, AStoredMinusOneIsFilledInByDefault) {
  // A stored -1 stands for "not chosen yet" and is treated like a missing line: Simplified is
  // filled in and marked for saving.
  WriteFile(SplitFile(), Utf16File("[Server]\n1-a-b-c-80-1-u\n[Language]\n-1\n"));
  Config().LoadConfig_Common();
  EXPECT_EQ(Config().Language(), EM_Language::Simplified);
  EXPECT_TRUE(Config().bNeedSaveLanguageCon);
}

TEST_F(ConfigLanguageTest, WithACoreTheDeviceLanguageDecides) {
  // The core's Thai loses to the device's English, which has a row in the table. Only the font
  // offset of 3 is taken from the core, and nothing is marked for saving.
  SetCore(EM_Language::Thai, 3);
  host::Application::SetSystemLanguage(host::SystemLanguage::English);
  Config().LoadConfig_Common();
  EXPECT_EQ(Config().Language(), EM_Language::English);
  EXPECT_FALSE(Config().bNeedSaveLanguageCon);
  EXPECT_EQ(CTBLInfo_BaseStatic::Inst()->Language(), EM_Language::English);
  EXPECT_EQ(CTBLInfo_BaseStatic::Inst()->FontOffset(), 3);
  EXPECT_EQ(CTBLInfo_BaseStatic::Inst()->GetString(1), "English text");
}

TEST_F(ConfigLanguageTest, WithACoreAnUnlistedDeviceLanguageGivesTheCoresLanguage) {
  SetCore(EM_Language::Thai, 1);
  // No row of the table lists German, so the choice falls back to the core's Thai.
  host::Application::SetSystemLanguage(host::SystemLanguage::German);
  Config().LoadConfig_Common();
  EXPECT_EQ(Config().Language(), EM_Language::Thai);
  EXPECT_EQ(CTBLInfo_BaseStatic::Inst()->FontOffset(), 1);
}

TEST_F(ConfigLanguageTest, MinusOneWithACoreBecomesTheCoresLanguage) {
  SetCore(EM_Language::English, 2);
  // Called directly with -1, the core's language is taken and marked for saving, unlike a load
  // with a core that finds the device language in the table.
  Config().InitLanguageCon(-1);
  EXPECT_EQ(Config().Language(), EM_Language::English);
  EXPECT_TRUE(Config().bNeedSaveLanguageCon);
  EXPECT_EQ(CTBLInfo_BaseStatic::Inst()->Language(), EM_Language::English);
  EXPECT_EQ(CTBLInfo_BaseStatic::Inst()->FontOffset(), 2);
}

TEST_F(ConfigLanguageTest, ACoreWithoutLanguageIsACheckFailure) {
  SetCore(EM_Language::Initialize, 0);
  // The call throws, yet LanguageInit() is true afterwards while the string store has no language.
  // After catching CheckError, LanguageInit() is therefore no sign that texts can be read.
  EXPECT_THROW(Config().InitLanguageCon(-1), CheckError);
  EXPECT_TRUE(Config().LanguageInit());
  EXPECT_FALSE(CTBLInfo_BaseStatic::Inst()->IsInitLanguage());
}

TEST_F(ConfigLanguageTest, TheStringTablesKeepTheirFirstLanguage) {
  Config().InitLanguageCon(static_cast<int>(EM_Language::English));
  // The second call changes the configuration only. From here on it says Thai while the string
  // store goes on giving English texts.
  Config().InitLanguageCon(static_cast<int>(EM_Language::Thai));
  EXPECT_EQ(Config().Language(), EM_Language::Thai);
  EXPECT_EQ(CTBLInfo_BaseStatic::Inst()->Language(), EM_Language::English);
  EXPECT_EQ(CTBLInfo_BaseStatic::Inst()->GetString(1), "English text");
}

TEST_F(ConfigLanguageTest, ALanguageChosenInThisRunIsNotChosenAgain) {
  Config().InitLanguageCon(static_cast<int>(EM_Language::Thai));
  // Without a language line this text would lead to Simplified and a pending save, but the earlier
  // choice of Thai stands.
  Config().Analyze_Common("[Server]\n1-a-b-c-80-1-u\n", false);
  EXPECT_EQ(Config().Language(), EM_Language::Thai);
  EXPECT_FALSE(Config().bNeedSaveLanguageCon);
}

TEST_F(ConfigLanguageTest, DeepLinkValues) {
  // Names match by exact case: "nil" gives -1 for both getters, while "NIL" counts as unknown.
  // Unknown text gives 0 from GetDeepLinkValue() but -2 from GetSDKDeepLinkValue(), so the two
  // agree only for recognised names.
  const struct {
    const char* text;
    int value;
    int sdkValue;
  } cases[] = {
      {"default", 0, -2}, {"nil", -1, -1}, {"drawInvasion", 4, 4}, {"", 0, -2}, {"NIL", 0, -2}, {"drawinvasion", 0, -2},
  };
  EXPECT_EQ(Config().szDeepLinkValue(), "default");
  for (const auto& c : cases) {
    Config().szDeepLinkValue(c.text);
    EXPECT_EQ(Config().GetDeepLinkValue(), c.value) << c.text;
    EXPECT_EQ(Config().GetSDKDeepLinkValue(), c.sdkValue) << c.text;
  }
}

TEST_F(ConfigLanguageTest, DeepLinkFlagAndValueLines) {
  // The flag need not be 1: 7 also reads as true. The value keeps its minus sign, as only server
  // lines are split at dashes.
  WriteFile(SplitFile(), Utf16File("[Server]\n1-a-b-c-80-1-u\n[IsDeepLink]\n7\n[DeepLinkValue]\n-12\n"));
  Config().LoadConfig_Common();
  EXPECT_TRUE(Config().IsDeepLink());
  EXPECT_EQ(Config().DeepLinkValue(), -12);
  // A later text overwrites the flag, so 0 clears what the file had set.
  Config().Analyze_Common("[IsDeepLink]\n0\n", true);
  EXPECT_FALSE(Config().IsDeepLink());
}

}  // namespace
}  // namespace config_test
