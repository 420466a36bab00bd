// The common configuration file format: line rules, server lines and the
// exact text that is saved.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "hybrid/channel/config/config_common_format.h"

namespace hybrid {
namespace {

// Checks the text format from both ends: ReadConfigCommonLines() cuts a text into trimmed lines
// and marks the sections, ParseConfigServerLine() turns one server line into fields, and
// BuildConfigCommonText() writes the whole content back. IsStorableConfigServer() guards the way
// out, because a server line is split at dashes and has no escape for them. Render() puts the
// brackets back around section names, so one list of strings shows both the text and the kind of
// each line.
std::vector<std::string> Render(const std::vector<ConfigCommonLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.bSection ? "[" + l.text + "]" : l.text);
  return out;
}

TEST(ConfigCommonFormat, CommentsBlankLinesAndSections) {
  const std::string text =
      "--\n"
      "   -- a whole comment line\n"
      "\n"
      "   \t \n"
      "  [Server]  \n"
      "1-a-b-c-80-1-u -- trailing note\n"
      "[Agreement]--note\n"
      "[a]b]\n"
      "not]\n";
  // "--" starts a comment wherever it stands, and what is blank after cutting and trimming is
  // dropped. A section name ends at the first "]", so "[a]b]" gives "a"; "not]" has no opening
  // bracket and stays a plain line.
  EXPECT_EQ(Render(ReadConfigCommonLines(text)),
            (std::vector<std::string>{"[Server]", "1-a-b-c-80-1-u", "[Agreement]", "[a]", "not]"}));
}

TEST(ConfigCommonFormat, EveryLineEndIsAccepted) {
  // A lone CR ends a line too. For CRLF it makes no difference whether it counts as one end or
  // two, since blank lines vanish.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"LF", "[Language]\n2\n"},
      {"CRLF", "[Language]\r\n2\r\n"},
      {"CR", "[Language]\r2\r"},
      {"no final end", "[Language]\n2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Render(ReadConfigCommonLines(c.text)), (std::vector<std::string>{"[Language]", "2"})) << c.name;
  }
  EXPECT_TRUE(ReadConfigCommonLines("").empty());
  EXPECT_TRUE(ReadConfigCommonLines("\r\n\r\n\n").empty());
}

TEST(ConfigCommonFormat, ServerLineTakesTheFirstSevenTrimmedPieces) {
  ConfigServerFields s = ParseConfigServerLine(" 12 - Area One -Name#7- 10.0.0.1 - 8080 - 9 -http://n/x-extra-more");
  EXPECT_EQ(s.nServerID, 12);
  EXPECT_EQ(s.AreaName, "Area One");
  EXPECT_EQ(s.strServerName, "Name#7");
  EXPECT_EQ(s.ip, "10.0.0.1");
  EXPECT_EQ(s.port, 8080);
  EXPECT_EQ(s.nState, 9);
  EXPECT_EQ(s.NotifyUrl, "http://n/x");

  // Empty pieces are dropped before counting.
  s = ParseConfigServerLine("1-a-b-c-80-1-u");
  EXPECT_EQ(s.NotifyUrl, "u");
  // The leading dash only makes an empty piece, so the id is 1, not -1. Negative numbers cannot be
  // read from a server line.
  EXPECT_EQ(ParseConfigServerLine("-1-a-b-c-80-1-u").nServerID, 1);
}

TEST(ConfigCommonFormat, BadServerLinesAreErrors) {
  EXPECT_THROW(ParseConfigServerLine("1-a-b-c-80-1"), std::invalid_argument);   // six pieces
  // The final dash adds no seventh piece, as empty ones are not counted.
  EXPECT_THROW(ParseConfigServerLine("1-a-b-c-80-1-"), std::invalid_argument);  // trailing empty piece
  EXPECT_THROW(ParseConfigServerLine(""), std::invalid_argument);
  EXPECT_THROW(ParseConfigServerLine("x-a-b-c-80-1-u"), std::invalid_argument);
  EXPECT_THROW(ParseConfigServerLine("1-a-b-c-port-1-u"), std::invalid_argument);
  // A number must fill its whole piece; "1.5" is refused rather than cut to 1.
  EXPECT_THROW(ParseConfigServerLine("1-a-b-c-80-1.5-u"), std::invalid_argument);
  // Digits that do not fit an int raise a different exception type from malformed text, so a
  // caller has to handle both.
  EXPECT_THROW(ParseConfigServerLine("99999999999-a-b-c-80-1-u"), std::out_of_range);
}

TEST(ConfigCommonFormat, SavedTextIsExact) {
  ConfigCommonContent content;
  content.servers.push_back({1, "AreaA", "First", "10.0.0.1", 8001, 9, "http://notify/1"});
  content.servers.push_back({2, "AreaB", "null", "host.b", 8002, 0, "u"});
  content.nLanguage = 2;
  content.bAgreement = true;
  content.bIsDeepLink = false;
  // A negative value is fine here, because it has a line of its own that is not split at dashes.
  content.nDeepLinkValue = -3;
  EXPECT_EQ(BuildConfigCommonText(content),
            "[Server]\n"
            "1-AreaA-First-10.0.0.1-8001-9-http://notify/1\n"
            "2-AreaB-null-host.b-8002-0-u\n"
            "\n"
            "[Language]\n"
            "2\n"
            "[Agreement]\n"
            "1\n"
            "[IsDeepLink]\n"
            "0\n"
            "[DeepLinkValue]\n"
            "-3\n"
            "\n");

  // Default content still writes every section, with -1 for the language and 0 for the others.
  EXPECT_EQ(BuildConfigCommonText({}),
            "[Server]\n\n[Language]\n-1\n[Agreement]\n0\n[IsDeepLink]\n0\n[DeepLinkValue]\n0\n\n");
}

TEST(ConfigCommonFormat, SavedTextReadsBackLineByLine) {
  ConfigCommonContent content;
  content.servers.push_back({7, "A", "B", "C", 1, 2, "D"});
  const auto lines = ReadConfigCommonLines(BuildConfigCommonText(content));
  EXPECT_EQ(Render(lines), (std::vector<std::string>{"[Server]", "7-A-B-C-1-2-D", "[Language]", "-1", "[Agreement]",
                                                     "0", "[IsDeepLink]", "0", "[DeepLinkValue]", "0"}));
  // The blank lines of the saved text are gone after reading, which puts the server line at index
  // 1, right after its section.
  const ConfigServerFields back = ParseConfigServerLine(lines[1].text);
  EXPECT_EQ(back.nServerID, 7);
  EXPECT_EQ(back.NotifyUrl, "D");
}

TEST(ConfigCommonFormat, OnlyServersThatReadBackAreStorable) {
  const ConfigServerFields good{1, "a", "b", "c", 80, 1, "u"};
  EXPECT_TRUE(IsStorableConfigServer(good));
  // Each entry spoils one field of the good server. With "game-1.example" the line would split
  // into eight pieces and "1.example" would land in the port's place; an empty area would leave
  // six pieces; an id of -1 would read back as 1.
  const struct {
    const char* name;
    ConfigServerFields server;
  } bad[] = {
      {"empty area", {1, "", "b", "c", 80, 1, "u"}},
      {"empty name", {1, "a", "", "c", 80, 1, "u"}},
      {"empty notify", {1, "a", "b", "c", 80, 1, ""}},
      {"dash in host", {1, "a", "b", "game-1.example", 80, 1, "u"}},
      {"line break", {1, "a", "b\nc", "c", 80, 1, "u"}},
      {"negative id", {-1, "a", "b", "c", 80, 1, "u"}},
      {"negative port", {1, "a", "b", "c", -80, 1, "u"}},
      {"negative state", {1, "a", "b", "c", 80, -1, "u"}},
  };
  for (const auto& c : bad) EXPECT_FALSE(IsStorableConfigServer(c.server)) << c.name;
}

}  // namespace
}  // namespace hybrid
