/*
 * Checks operations that take UTF-8 text but count in UTF-16 code units: length, conversion,
 * substring and searches in both directions. A character outside the basic plane counts as two
 * units, so an index can fall inside it. The shared text kPair puts one such character at units 1
 * and 2, between two letters.
 */
#include "hybrid/foundation/text_utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace hybrid {
namespace {

// "a", U+1F600 (a surrogate pair), "b".
const std::string kPair = "a\xF0\x9F\x98\x80" "b";
const std::string kReplacement = "\xEF\xBF\xBD";

// Ill-formed input counts as its replacement characters: the truncated E4 B8 is one unit and C0 80
// is two.
TEST(Utf16Test, LengthCountsCodeUnits) {
  struct {
    std::string text;
    std::size_t units;
  } cases[] = {
      {"", 0},       {"abc", 3},         {"\xE4\xB8\xAD\xE6\x96\x87", 2}, {"\xF0\x9F\x98\x80", 2},
      {kPair, 4},    {"\xFF", 1},        {"\xE4\xB8", 1},                 {"\xC0\x80", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16Length(c.text), c.units) << c.text;
}

TEST(Utf16Test, ConversionRoundTripsAndReplacesLoneSurrogates) {
  const std::string text = "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
  const std::u16string units = Utf8ToUtf16(text);
  // 0x1F600 minus 0x10000 is 0xF600. Its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
  // give DE00.
  EXPECT_EQ(units, (std::u16string{u'A', 0xE9, 0x4E2D, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(units), text);
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800}), kReplacement);
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDE00, u'x'}), kReplacement + "x");
  EXPECT_EQ(Utf8ToUtf16("\xFF"), std::u16string(1, 0xFFFD));
}

// The arguments are start and length, and without a length the cut runs to the end. A start equal
// to the text length is valid and gives empty text.
TEST(Utf16Test, SubstringCutsByCodeUnits) {
  EXPECT_EQ(Utf16Substring(kPair, 1, 2), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16Substring(kPair, 3), "b");
  EXPECT_EQ(Utf16Substring(kPair, 0, 1), "a");
  EXPECT_EQ(Utf16Substring("abc", 3), "");
  EXPECT_EQ(Utf16Substring("abc", 1, 0), "");
  EXPECT_EQ(Utf16Substring("\xE4\xB8\xAD\xE6\x96\x87", 1, 1), "\xE6\x96\x87");
}

// Both cuts fall at unit 2, between the halves. A lone half has no UTF-8 form, so each side gets a
// replacement character and joining the pieces does not restore the text.
TEST(Utf16Test, CuttingAPairInHalfLeavesAReplacementCharacter) {
  EXPECT_EQ(Utf16Substring(kPair, 0, 2), "a" + kReplacement);
  EXPECT_EQ(Utf16Substring(kPair, 2), kReplacement + "b");
}

// A length that runs past the end is an error and is not shortened: 1 + 3 exceeds 3.
TEST(Utf16Test, SubstringOutOfRangeThrows) {
  EXPECT_THROW(Utf16Substring("abc", 4), std::out_of_range);
  EXPECT_THROW(Utf16Substring("abc", 1, 3), std::out_of_range);
  EXPECT_THROW(Utf16Substring("", 0, 1), std::out_of_range);
}

TEST(Utf16Test, IndexOfCountsCodeUnits) {
  EXPECT_EQ(Utf16IndexOf(kPair, "b"), 3);
  EXPECT_EQ(Utf16IndexOf(kPair, U'\U0001F600'), 1);
  // The search starts at unit 2, but the result still counts from the start of the text.
  EXPECT_EQ(Utf16IndexOf("a.b.c", '.', 2), 3);
  EXPECT_EQ(Utf16IndexOf("abc", "x"), -1);
  EXPECT_EQ(Utf16IndexOf("abc", ""), 0);
  EXPECT_EQ(Utf16IndexOf("abc", "", 3), 3);
  EXPECT_EQ(Utf16IndexOf("\xE4\xB8\xAD{0}", "{0}"), 1);
  // A start equal to the length is accepted, as the line with start 3 shows; one past it throws
  // instead of returning -1.
  EXPECT_THROW(Utf16IndexOf("abc", "c", 4), std::out_of_range);
}

// The emoji adds two units, so the last slash is at 4. An empty value is found at the end, where
// the forward search finds it at the start.
TEST(Utf16Test, LastIndexOfCountsCodeUnits) {
  EXPECT_EQ(Utf16LastIndexOf("a/\xF0\x9F\x98\x80/c", U'/'), 4);
  EXPECT_EQ(Utf16LastIndexOf("a/b/c", "/"), 3);
  EXPECT_EQ(Utf16LastIndexOf("abc", ""), 3);
  EXPECT_EQ(Utf16LastIndexOf("abc", "x"), -1);
  EXPECT_EQ(Utf16LastIndexOf("", U'x'), -1);
}

}  // namespace
}  // namespace hybrid
