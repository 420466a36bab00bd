/*
 * Pins down how one line of an ini file becomes a key and a list of value pieces. Each test parses
 * a text into a component and then reads that component back, so the results depend on the last
 * Parse. The value and key components are also tested alone, because they accept texts that the
 * expression as a whole refuses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hybrid/channel/ini/ini_exp_component.h"
#include "hybrid/channel/ini/ini_key_component.h"
#include "hybrid/channel/ini/ini_value_component.h"
#include "hybrid/update/paths/string_hash.h"

namespace {

using Pieces = std::vector<std::string>;

// For a refused line the last three fields are empty, which means that a trimmed parse that fails
// must leave a new component blank.
struct ExpCase {
  std::string line;
  bool exp;
  std::string key;
  std::string whole;
  Pieces pieces;
};

TEST(IniExpTest, LineRules) {
  const ExpCase cases[] = {
      {"key = one two  three", true, "key", "one two  three", {"one", "two", "three"}},
      {"key=value", true, "key", "value", {"value"}},
      {"  Url = 10.0.0.1:8080/a  ", true, "Url", "10.0.0.1:8080/a", {"10.0.0.1:8080/a"}},
      {"a == b", true, "a", "b", {"b"}},        // the empty piece between the signs is dropped
      {"=a=b", true, "a", "b", {"b"}},
      {"a = b = c", false, "", "", {}},         // three pieces
      {"key", false, "", "", {}},
      {"key =", false, "", "", {}},
      {"= value", false, "", "", {}},
      {"", false, "", "", {}},
      {"key =    ", false, "", "", {}},         // trimmed first: one piece
      {"  = x", false, "", "", {}},
      {"k = \xE4\xB8\xAD \xE6\x96\x87", true, "k", "\xE4\xB8\xAD \xE6\x96\x87", {"\xE4\xB8\xAD", "\xE6\x96\x87"}},
  };
  for (const auto& c : cases) {
    // A new component for each row, so that a refused row cannot show the key or pieces of the row
    // before it.
    hybrid::IniExpComponent exp;
    std::string line = c.line;
    EXPECT_EQ(exp.Parse(line, true), c.exp) << '"' << c.line << '"';
    EXPECT_EQ(exp.GetKey(), c.key) << '"' << c.line << '"';
    EXPECT_EQ(exp.Value().GetValueWithoutSplit(), c.whole) << '"' << c.line << '"';
    EXPECT_EQ(exp.Value().GetPieces(), c.pieces) << '"' << c.line << '"';
  }
}

TEST(IniExpTest, UntrimmedLine) {
  hybrid::IniExpComponent exp;
  std::string blankKey = "  = x";
  EXPECT_TRUE(exp.Parse(blankKey, false));  // a blank key is still a key
  EXPECT_EQ(exp.GetKey(), "");
  EXPECT_EQ(exp.GetValue("", 0, -1), "x");
  std::string blankValue = "key =   ";
  EXPECT_FALSE(exp.Parse(blankValue, false));  // a blank value has no piece
  // The key is stored before the value is refused, so after an untrimmed parse a false result does
  // not mean an empty component. Trimmed, the same kind of line leaves the key empty.
  EXPECT_EQ(exp.GetKey(), "key");
}

TEST(IniExpTest, GetValueRanges) {
  hybrid::IniExpComponent exp;
  std::string line = "key = one two  three";
  ASSERT_TRUE(exp.Parse(line, true));
  // Both bounds are inclusive piece indexes, and an upper bound of -1 stands for the last piece. A
  // range that does not fit gives an empty text and is not clipped: with three pieces, 0..3 yields
  // nothing.
  struct Range {
    int lower;
    int upper;
    const char* value;
  };
  const Range ranges[] = {
      {0, -1, "one two  three"},  // the whole value as it stood
      {1, -1, "two three"},       // to the last piece, one separator each
      {2, -1, "three"},
      {0, 2, "one two three"},    // not the whole text: pieces joined
      {0, 0, "one"},
      {1, 1, "two"},
      {3, -1, ""},
      {2, 1, ""},
      {-1, 1, ""},
      {0, 3, ""},
      {-1, -1, ""},
  };
  for (const auto& r : ranges) {
    EXPECT_EQ(exp.GetValue("key", r.lower, r.upper), r.value) << r.lower << ".." << r.upper;
    EXPECT_EQ(exp.Value().GetValue(r.lower, r.upper), r.value) << r.lower << ".." << r.upper;
  }
  EXPECT_EQ(exp.GetValue("key"), "one two  three");
  // Keys are compared with case, so "Key" does not find "key".
  EXPECT_EQ(exp.GetValue("Key", 0, -1), "");  // another key
  EXPECT_EQ(exp.GetValue("other", 1, -1), "");
}

TEST(IniExpTest, ValueWithOtherSeparator) {
  hybrid::IniValueComponent value(U':');
  std::string text = "1.0.2::5:";
  ASSERT_TRUE(value.Parse(text, true));
  // Splitting at each colon gives "1.0.2", "", "5" and "". The empty pieces are dropped, so
  // joining 0..1 writes a single colon where the text had two.
  EXPECT_EQ(value.GetPieces(), (Pieces{"1.0.2", "5"}));
  EXPECT_EQ(value.GetValue(0, 1), "1.0.2:5");
  EXPECT_EQ(value.GetValue(), "1.0.2::5:");

  std::string none = ":::";
  EXPECT_FALSE(value.Parse(none, true));
  EXPECT_EQ(value.GetValue(), ":::");  // the text is kept even when it has no piece
  EXPECT_EQ(value.GetValue(0, 0), "");
  value.Clear();
  EXPECT_EQ(value.GetValue(), "");
  EXPECT_TRUE(value.GetPieces().empty());
}

TEST(IniExpTest, KeyIsAnyText) {
  hybrid::IniKeyComponent key;
  std::string text = "  a key ";
  EXPECT_TRUE(key.Parse(text, false));
  EXPECT_EQ(key.GetKey(), "  a key ");
  std::string empty;
  EXPECT_TRUE(key.Parse(empty, true));
  EXPECT_EQ(key.GetKey(), "");
}

TEST(IniExpTest, IdentityAndHash) {
  hybrid::IniExpComponent a, b;
  std::string la = "SpecailConfig = 1", lb = "SpecailConfig = 1";
  ASSERT_TRUE(a.Parse(la, true));
  ASSERT_TRUE(b.Parse(lb, true));
  EXPECT_TRUE(a.Equals(a));
  EXPECT_FALSE(a.Equals(b));  // equal text, another object
  // The fixed number catches a changed hash function, which comparing a with b alone would miss.
  EXPECT_EQ(a.GetHashCode(), 190166455);
  EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
}

}  // namespace
