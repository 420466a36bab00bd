// The way the configuration readers walk a file: comment first, then
// section header, otherwise a value of the current section.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hybrid/channel/ini/ini_comment_component.h"
#include "hybrid/channel/ini/ini_exp_component.h"
#include "hybrid/channel/ini/ini_session_component.h"
#include "hybrid/foundation/text_split.h"

namespace {

std::map<std::string, std::vector<std::string>> ReadSections(const std::string& text) {
  std::map<std::string, std::vector<std::string>> sections;
  hybrid::IniCommentComponent2 comment;
  hybrid::IniSessionComponent session;
  std::string current;
  for (std::string line : hybrid::Split(text, U'\n')) {
    if (comment.Parse(line, true)) continue;
    if (session.Parse(line, true)) {
      current = session.GetName();
      continue;
    }
    sections[current].push_back(line);
  }
  return sections;
}

TEST(IniReaderFlowTest, SectionsAndValues) {
  const std::string text =
      "-- servers of the channel\r\n"
      "[UPDATEINIURL]\r\n"
      "  res.example.com/qzthy   -- primary\r\n"
      "\r\n"
      "   \r\n"
      "[ NOTICEURL ]\r\n"
      "notice.example.com//n\r\n"
      "  [Info]  \r\n"
      "version = 1.0.2\r\n"
      "--version = 1.0.1\r\n";
  const auto sections = ReadSections(text);
  ASSERT_EQ(sections.size(), 3u);
  // The comment is cut; the header parser's trim then cleans the blank that
  // stood before the marker.
  EXPECT_EQ(sections.at("UPDATEINIURL"), (std::vector<std::string>{"res.example.com/qzthy"}));
  EXPECT_EQ(sections.at(" NOTICEURL "), (std::vector<std::string>{"notice.example.com//n"}));
  EXPECT_EQ(sections.at("Info"), (std::vector<std::string>{"version = 1.0.2"}));
}

}  // namespace
