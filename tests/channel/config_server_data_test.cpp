// The server record: display-name translation, the opening date, the weight
// order and the ordered server list.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/channel/config_test_support.h"

namespace config_test {
namespace {

using hybrid::CConfigSplit;
using hybrid::EM_Language;
using hybrid::ServerData;
using hybrid::ServerDataMap;

// Every test gets a channel with the same small translation table. Names stay raw until a test
// sets loadTranslator, which stands for the table being complete.
class ServerDataTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    // The function returns the member itself, not a copy, so changes a test makes to channel_ are
    // seen by the next lookup.
    hybrid::ConfigChannelLink::Set([this] { return &channel_; });
    // Entries 8, 9 and 10 exist but hold "null" in two spellings or nothing, so they can be told
    // apart from an id that is not in the table.
    channel_.translations = {{7, "Translated"}, {8, "null"}, {9, "NULL"}, {10, ""}};
  }
  // Dates in the player's language from a made-up string table.
  void SetDateStrings() {
    // The source has two functions: whether the language is English, and the text for an id. The
    // language is read at each call, so a test can switch it between two renderings.
    hybrid::TimeStringSplit::SetStringSource(
        {[] { return CConfigSplit::Inst()->Language() == EM_Language::English; },
         [](int id) -> std::string {
           if (id == 10025) return "{0}年{1}月{2}日";
           if (id == 10026) return "{0} {1}, {2}";
           // Month names are looked up from 10027 for January, so March, the third month, is at
           // 10027 + 2.
           if (id == 10027 + 2) return "Mar";
           return "";
         }});
  }
  FakeChannel channel_;
};

TEST_F(ServerDataTest, RecordDefaults) {
  ServerData s;
  EXPECT_EQ(s.strAreaName, "Default Area");
  EXPECT_EQ(s.nAreaWeight, 1);
  EXPECT_EQ(s.nServerWeight, 1);
  EXPECT_EQ(s.m_language, EM_Language::Initialize);
  EXPECT_FALSE(s.strServerName.has_value());
  EXPECT_FALSE(s.ServerName().has_value());
  EXPECT_FALSE(s.bSplitServerName);
}

TEST_F(ServerDataTest, NamesAreTranslatedOnceTheTableIsComplete) {
  ServerData s;
  s.ServerName("Raw#7");
  EXPECT_EQ(s.ServerName(), "Raw#7");  // table not complete yet
  EXPECT_FALSE(s.bSplitServerName);

  channel_.loadTranslator = true;
  EXPECT_EQ(s.ServerName(), "Translated");
  EXPECT_TRUE(s.bSplitServerName);
  channel_.translations[7] = "Changed";
  EXPECT_EQ(s.ServerName(), "Translated");  // never translated again
}

TEST_F(ServerDataTest, EmptyOrNullTranslationsGiveThePartBeforeTheMark) {
  channel_.loadTranslator = true;
  const struct {
    const char* raw;
    const char* shown;
  } cases[] = {
      {"Raw#8", "Raw"}, {"Raw#9", "Raw"}, {"Raw#10", "Raw"}, {"Raw#99", "Raw"},  // unknown id
      {"Raw#x", "Raw"},                                                         // not a number
      {"Raw#7#1", "Translated"},                                                // later pieces ignored
      {"Plain", "Plain"},                                                       // no mark
      {"#7", "Translated"},
  };
  // The text is cut at "#" and the second piece is the id: "Raw#7#1" gives "Raw", "7" and "1", of
  // which the last is unused. The flag is set in the fallback cases too, so a name without a
  // usable translation also counts as settled.
  for (const auto& c : cases) {
    ServerData s;
    s.ServerName(std::string(c.raw));
    EXPECT_EQ(s.ServerName(), c.shown) << c.raw;
    EXPECT_TRUE(s.bSplitServerName) << c.raw;
  }
}

TEST_F(ServerDataTest, WithoutAChannelNamesStayRaw) {
  // Replaces the channel set by the fixture with none. The flag stays false, so the name is not
  // settled on its raw form.
  hybrid::ConfigChannelLink::Set({});
  ServerData s;
  s.ServerName("Raw#7");
  EXPECT_EQ(s.ServerName(), "Raw#7");
  EXPECT_FALSE(s.bSplitServerName);
}

TEST_F(ServerDataTest, TheSavedNameIsTheDisplayName) {
  channel_.loadTranslator = true;
  Config().m_mapServerData.Add(1, MakeServer(1, "A", "Raw#7", "h", 1, 0, "u"));
  Config().SaveConfig_Common(false);
  const std::string text = hybrid::DecodeTextWithByteOrderMark(hybrid::AsBytes(ReadFile(SplitFile())));
  // The translated text goes into the file and the "#7" mark is lost, so the saved name is tied to
  // the language of this moment.
  EXPECT_EQ(text.rfind("[Server]\n1-A-Translated-h-1-0-u\n", 0), 0u) << text;
}

TEST_F(ServerDataTest, OpeningDateIsRenderedPerLanguageAndCached) {
  SetDateStrings();
  ServerData s;
  s.strStartTime("2024{0}3{1}15{2}");
  Config().Language(EM_Language::Simplified);
  // Each marker closes the number before it: 2024 is the year, 3 the month and 15 the day.
  EXPECT_EQ(s.strStartTime(), "2024年3月15日");
  EXPECT_EQ(s.m_emStartTimeLanguage_AlreadyTransrform, EM_Language::Simplified);

  Config().Language(EM_Language::English);
  EXPECT_EQ(s.strStartTime(), "Mar 15, 2024");
  // The cached text is valid only for the language stored with it, so a switch renders the date
  // anew.
  EXPECT_EQ(s.m_emStartTimeLanguage_AlreadyTransrform, EM_Language::English);

  // A new raw text clears the cache.
  s.strStartTime("2025{0}03{1}01{2}");
  EXPECT_TRUE(s.m_strStartTime_AlreadyTransrform.empty());
  EXPECT_EQ(s.strStartTime(), "Mar 1, 2025");
}

TEST_F(ServerDataTest, UnreadableDatesAreLoggedAndShownRaw) {
  SetDateStrings();
  const char* bad[] = {"202{0}3{1}1{2}",    // not longer than 14 characters
                       "2024-03-15 10:00",  // no markers
                       "20x4{0}03{1}15{2}", "2024{0}03{2}15{1}"};
  // The first text has exactly 14 characters and so just misses the limit. The others are long
  // enough and fail on missing markers, a letter in the year and markers out of order.
  for (const char* text : bad) {
    ServerData s;
    s.strStartTime(text);
    LogCapture errors(host::LogType::Error);
    EXPECT_EQ(s.strStartTime(), text);
    ASSERT_EQ(errors.messages.size(), 1u) << text;
    EXPECT_EQ(errors.messages[0].rfind(std::string("TCF.GetDateValueFromFormatString Failed: ") + text, 0), 0u);
  }
  ServerData none;
  LogCapture errors(host::LogType::Error);
  // An empty date is a normal state, not an error, so nothing is logged.
  EXPECT_EQ(none.strStartTime(), "");
  EXPECT_TRUE(errors.messages.empty());
}

TEST_F(ServerDataTest, DSortPutsTheHeaviestFirst) {
  std::vector<ServerData> list(4);
  const int weights[] = {2, 9, 1, 5};
  for (int i = 0; i < 4; ++i) list[i].nServerWeight = weights[i];
  // DSort gives a negative, zero or positive number. Testing for below zero turns it into the
  // strict ordering that std::stable_sort requires, where equal weights compare false both ways.
  std::stable_sort(list.begin(), list.end(), [](const ServerData& a, const ServerData& b) { return ServerData::DSort(a, b) < 0; });
  std::vector<int> order;
  for (const auto& s : list) order.push_back(s.nServerWeight);
  EXPECT_EQ(order, (std::vector<int>{9, 5, 2, 1}));
  EXPECT_EQ(ServerData::DSort(list[0], list[0]), 0);
}

TEST_F(ServerDataTest, StateBits) {
  ServerData s;
  // States are single bits that can be combined, so each one is tested on its own.
  s.nState = ServerData::emNew | ServerData::emOnline;
  EXPECT_TRUE(s.HasState(ServerData::emNew));
  EXPECT_TRUE(s.HasState(ServerData::emOnline));
  EXPECT_FALSE(s.HasState(ServerData::emHot));
  EXPECT_FALSE(s.HasState(ServerData::emSuggest));
}

TEST(ServerDataMapTest, KeepsInsertionOrder) {
  ServerDataMap map;
  auto a = std::make_shared<ServerData>();
  auto b = std::make_shared<ServerData>();
  auto c = std::make_shared<ServerData>();
  map.Add(3, a);
  map.Add(1, b);
  map.Add(2, c);
  // Add refuses an id already present and leaves the stored record as it was; replacing takes Set.
  EXPECT_THROW(map.Add(1, c), std::invalid_argument);
  EXPECT_EQ(map.Find(1), b);
  EXPECT_EQ(map.Count(), 3);

  map.Set(1, c);  // replaced in place
  map.Set(4, a);  // appended
  std::vector<int> ids;
  for (const auto& [id, s] : map) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int>{3, 1, 2, 4}));
  EXPECT_EQ(map.Find(1), c);

  EXPECT_TRUE(map.Remove(3));
  EXPECT_FALSE(map.Remove(3));
  EXPECT_EQ(map.Find(3), nullptr);
  // Removing the first entry must not disturb the lookup of those behind it.
  EXPECT_EQ(map.Find(2), c);
  map.Add(3, a);
  ids.clear();
  for (const auto& [id, s] : map) ids.push_back(id);
  // An id that is removed and added again goes to the end and does not regain its old place.
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 4, 3}));
  map.Clear();
  EXPECT_TRUE(map.Empty());
  EXPECT_FALSE(map.Contains(1));
}

}  // namespace
}  // namespace config_test
