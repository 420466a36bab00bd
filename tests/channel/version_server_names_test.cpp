// Server display names and opening dates from the version files: names
// translated through the translation table only once its "END" line has
// been read (which may come with Notice.ini), in the common configuration's
// language; opening dates rendered in the current language.
#include <gtest/gtest.h>

#include <string>

#include "hybrid/foundation/utils/time_string_split.h"
#include "tests/channel/version_test_support.h"

namespace version_test {
namespace {

using hybrid::EM_Language;

class VersionServerNamesTest : public VersionFixture {};

TEST_F(VersionServerNamesTest, NamesAreTranslatedOnceTheTableIsComplete) {
  PutUpdateIni(
      "[Translator]\n"
      "7-七区-七區-Seven\n"
      "8-null-null-null\n"
      "[Server]\n"
      "1-A-Raw#7-h-1-8-n\n"
      "2-A-Fallback#8-h-1-8-n\n"
      "3-A-Unknown#99-h-1-8-n\n"
      "4-A-Plain-h-1-8-n\n");
  PutNoticeIni("[Translator]\nEND\n");
  Serve().AddFault("/ab_ad/qzthy/Notice.ini:delay=0.3");
  Config().Language(EM_Language::English);

  std::optional<std::string> nameAtCallback;
  routine_ = channel_->StartCoroutine(channel_->AppCheckVersion([&](const std::optional<std::string>&) {
    nameAtCallback = channel_->GetServerData(1)->ServerName();
  }));
  ASSERT_TRUE(StepUntil([&] { return nameAtCallback.has_value(); }));
  // Before "END": the raw name, and nothing is marked.
  EXPECT_EQ(nameAtCallback, "Raw#7");
  EXPECT_FALSE(channel_->GetServerData(1)->bSplitServerName);
  EXPECT_FALSE(channel_->IsLoadTranslator());

  ASSERT_TRUE(StepUntil([this] { return !CheckRunning(); }));
  EXPECT_TRUE(channel_->IsLoadTranslator());
  EXPECT_EQ(channel_->GetServerData(1)->ServerName(), "Seven");
  EXPECT_EQ(channel_->GetServerData(2)->ServerName(), "Fallback");  // "null" gives the part before "#"
  EXPECT_EQ(channel_->GetServerData(3)->ServerName(), "Unknown");   // an unknown id gives "" too
  EXPECT_EQ(channel_->GetServerData(4)->ServerName(), "Plain");
  // Translated once: a new language does not translate again.
  Config().Language(EM_Language::Simplified);
  EXPECT_EQ(channel_->GetServerData(1)->ServerName(), "Seven");
  EXPECT_EQ(channel_->GetLanguageTranslator(7), "七区");
  EXPECT_EQ(channel_->GetLanguageTranslator(70), "");
}

TEST_F(VersionServerNamesTest, OpeningDatesRenderInTheCurrentLanguage) {
  hybrid::TimeStringSplit::SetStringSource(
      {[this] { return Config().Language() == EM_Language::English; },
       [](int id) -> std::string {
         if (id == 10025) return "{0}年{1}月{2}日";
         if (id == 10026) return "{0} {1}, {2}";
         if (id == 10029) return "Mar";
         return "";
       }});
  PutUpdateIni(
      "[Server]\n"
      "1-A-S-h-1-8-n-G-1-1-English-2024{0}3{1}7{2}\n"
      "2-A-S-h-1-8-n-G-1-1-0-tomorrow-ish\n");
  Serve();
  RunCheck();
  auto first = channel_->GetServerData(1);
  EXPECT_EQ(first->m_language, EM_Language::English);
  EXPECT_EQ(first->strStartTime(), "2024年3月7日");
  Config().Language(EM_Language::English);
  EXPECT_EQ(first->strStartTime(), "Mar 7, 2024");
  EXPECT_EQ(first->m_emStartTimeLanguage_AlreadyTransrform, EM_Language::English);

  LogCapture errors(host::LogType::Error);
  EXPECT_EQ(channel_->GetServerData(2)->strStartTime(), "tomorrow");
}

}  // namespace
}  // namespace version_test
