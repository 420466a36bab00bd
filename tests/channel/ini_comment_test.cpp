#include <gtest/gtest.h>

#include <string>

#include "hybrid/channel/ini/ini_comment_component.h"

namespace {

struct CommentCase {
  std::string line;
  bool trim;
  bool comment;
  std::string left;  // the line after the parse
};

TEST(IniCommentTest, DashMarkerOnly) {
  const CommentCase cases[] = {
      {"", false, true, ""},
      {"", true, true, ""},
      {"   \t ", true, true, ""},
      {"   \t ", false, true, "   \t "},  // blank without trimming is still a comment
      {"-- a note", true, true, ""},
      {"  -- a note", true, true, ""},
      {"--", false, true, ""},
      {"key = 1 -- note", true, false, "key = 1 "},  // the blank before the marker stays
      {"key = 1--note", true, false, "key = 1"},
      {"a -- b -- c", true, false, "a "},             // cut at the first marker
      {"  key = 1  ", true, false, "key = 1"},        // trimmed, no marker
      {"  key = 1  ", false, false, "  key = 1  "},
      {"http://host/path", true, false, "http://host/path"},  // "//" is not a marker here
      {"// note", true, false, "// note"},
      {"a - b", true, false, "a - b"},
      {"\xE2\x80\x83--", false, true, "\xE2\x80\x83"},  // em space: blank in the managed sense
  };
  hybrid::IniCommentComponent2 parser;
  for (const auto& c : cases) {
    std::string line = c.line;
    EXPECT_EQ(parser.Parse(line, c.trim), c.comment) << '"' << c.line << '"';
    EXPECT_EQ(line, c.left) << '"' << c.line << '"';
  }
}

TEST(IniCommentTest, SlashMarkerBeforeDash) {
  const CommentCase cases[] = {
      {"", true, true, ""},
      {"// note", true, true, ""},
      {"-- note", true, true, ""},
      {"key = 1 // a -- b", true, false, "key = 1 "},
      {"key = 1 -- a // b", true, false, "key = 1 -- a "},  // "//" is searched first
      {"  // -- ", true, true, ""},
      {"http://host/path", true, false, "http:"},
      {"a/b-c", true, false, "a/b-c"},
      {"   ", true, true, ""},
  };
  hybrid::IniCommentComponent parser;
  for (const auto& c : cases) {
    std::string line = c.line;
    EXPECT_EQ(parser.Parse(line, c.trim), c.comment) << '"' << c.line << '"';
    EXPECT_EQ(line, c.left) << '"' << c.line << '"';
  }
}

TEST(IniCommentTest, TrimUsesTheRuntimeWhiteSpace) {
  hybrid::IniCommentComponent2 parser;
  // U+3000 and U+00A0 are white space; U+FEFF (a byte-order mark) is not.
  std::string line = "\xE3\x80\x80\xC2\xA0key\xE3\x80\x80";
  EXPECT_FALSE(parser.Parse(line, true));
  EXPECT_EQ(line, "key");
  std::string bom = "\xEF\xBB\xBF";
  EXPECT_FALSE(parser.Parse(bom, true));
  EXPECT_EQ(bom, "\xEF\xBB\xBF");
}

}  // namespace
