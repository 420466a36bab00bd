/*
 * Checks the UTF-8 layer: decoding into code points, encoding back, cleaning text, and classing
 * characters as white space. Decoding and encoding share one rule for bad input, which is to put
 * U+FFFD in its place and carry on instead of failing. The decoding table also checks that the
 * reported positions and lengths cover the input without gaps.
 */
#include "hybrid/foundation/text_unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hybrid {
namespace {

struct Utf8DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<char32_t> codePoints;  // U+FFFD for every ill-formed subpart
};

class Utf8DecodeTest : public ::testing::TestWithParam<Utf8DecodeCase> {};

TEST_P(Utf8DecodeTest, ReadsCodePointsAndReplacesMaximalIllFormedSubparts) {
  const Utf8DecodeCase& c = GetParam();
  std::vector<char32_t> got;
  std::size_t consumed = 0;
  ForEachCodePoint(c.bytes, [&](const Utf8CodePoint& cp, std::size_t pos) {
    // Each position must equal the sum of the lengths before it, so no byte is skipped or read
    // twice. The check after the loop does the same for the tail, and for empty input, where the
    // callback does not run.
    EXPECT_EQ(pos, consumed);
    consumed += cp.length;
    got.push_back(cp.value);
  });
  EXPECT_EQ(consumed, c.bytes.size());
  EXPECT_EQ(got, c.codePoints);
}

// One replacement stands for the longest start of a sequence that could still have become valid.
// F0 9F 98 lacks just its last byte, so it gives one. C0 can start nothing, and 80 may not follow
// E0, so there each byte gives its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8DecodeTest,
    ::testing::Values(
        Utf8DecodeCase{"Empty", "", {}},
        Utf8DecodeCase{"Ascii", "aZ", {U'a', U'Z'}},
        Utf8DecodeCase{"TwoThreeFourBytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", {0xE9, 0x4E2D, 0x1F600}},
        Utf8DecodeCase{"LoneContinuation", "\x80", {0xFFFD}},
        Utf8DecodeCase{"OverlongTwoByteIsTwoSubparts", "\xC0\x80", {0xFFFD, 0xFFFD}},
        Utf8DecodeCase{"OverlongThreeByte", "\xE0\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        Utf8DecodeCase{"EncodedSurrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        Utf8DecodeCase{"TruncatedFourByteIsOneSubpart", "\xF0\x9F\x98", {0xFFFD}},
        Utf8DecodeCase{"TruncatedThenAscii", "\xE2\x82" "A", {0xFFFD, U'A'}},
        Utf8DecodeCase{"AboveMaxCodePoint", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        Utf8DecodeCase{"FiveByteForm", "\xF8\x88\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        Utf8DecodeCase{"MaxCodePoint", "\xF4\x8F\xBF\xBF", {0x10FFFF}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8EncodeTest, WritesEveryLengthAndReplacesValuesUtf8CannotHold) {
  std::string out;
  for (char32_t cp : {U'A', char32_t{0xE9}, char32_t{0x4E2D}, char32_t{0x1F600}}) AppendUtf8(out, cp);
  EXPECT_EQ(out, "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");

  std::string bad;
  // A surrogate value and a value above 0x10FFFF have no UTF-8 form. Each adds the three bytes of
  // U+FFFD, so the output stays well formed.
  AppendUtf8(bad, 0xD800);
  AppendUtf8(bad, 0x110000);
  EXPECT_EQ(bad, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The ill-formed pair C0 80 becomes two replacement characters, the same count as in the decoding
// table.
TEST(Utf8EncodeTest, SanitizeKeepsWellFormedTextAndReplacesTheRest) {
  EXPECT_EQ(SanitizeUtf8("ok \xE4\xB8\xAD"), "ok \xE4\xB8\xAD");
  EXPECT_EQ(SanitizeUtf8("a\xC0\x80z"), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
}

TEST(WhiteSpaceTest, MatchesTheManagedRuntimeClass) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028,
                     0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(IsWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Mostly close neighbours of the members above, such as 0x84 and 0x86 around 0x85, which catch a
  // range drawn too wide. U+200B and U+FEFF look blank but do not count.
  for (char32_t c : {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x180E, 0x200B, 0x2060, 0xFEFF, 0x3001}) {
    // The cast makes the stream print a hex number; char32_t is not meant for a narrow stream.
    EXPECT_FALSE(IsWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace hybrid
