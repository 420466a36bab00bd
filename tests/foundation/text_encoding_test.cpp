/*
 * Checks encoding UTF-8 text to bytes, decoding it back, detecting byte-order marks and testing
 * whether bytes are well formed. Decoding with a known encoding keeps a mark as text, while the
 * mark-aware call strips it and lets it override the fallback encoding. The sample text mixes
 * characters of one, three and four UTF-8 bytes, so UTF-16 has to use a surrogate pair. In these
 * cases ill-formed input turns into U+FFFD, or into question marks for ASCII, and does not raise
 * an error.
 */
#include "hybrid/foundation/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace hybrid {
namespace {

// U+FFFD in UTF-8, expected wherever input cannot be decoded.
const std::string kReplacement = "\xEF\xBF\xBD";
// "A", "中" (U+4E2D), U+1F600.
const std::string kSample = "A\xE4\xB8\xAD\xF0\x9F\x98\x80";

struct EncodeCase {
  const char* name;
  TextEncoding encoding;
  Bytes bytes;  // with byte-order mark
  // Count of leading bytes that form the mark; the test cuts them off to get the output expected
  // without one.
  std::size_t markLength;
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, WritesTheBytesWithOrWithoutMarkAndReadsThemBack) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(EncodeText(kSample, c.encoding, true), c.bytes);
  const Bytes plain(c.bytes.begin() + static_cast<std::ptrdiff_t>(c.markLength), c.bytes.end());
  EXPECT_EQ(EncodeText(kSample, c.encoding), plain);
  EXPECT_EQ(DecodeText(plain, c.encoding), kSample);
  // An ASCII fallback could not produce the non-ASCII characters, so a match proves that the mark
  // chose the encoding.
  EXPECT_EQ(DecodeTextWithByteOrderMark(c.bytes, TextEncoding::Ascii), kSample);
}

// The UTF-16 rows show the surrogate pair for U+1F600: subtracting 0x10000 leaves 0xF600, whose
// upper ten bits (0x3D) give 0xD83D and lower ten bits (0x200) give 0xDE00. Little-endian order
// stores these as 3D D8 00 DE.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeTest,
    ::testing::Values(
        EncodeCase{"Utf8", TextEncoding::Utf8, {0xEF, 0xBB, 0xBF, 0x41, 0xE4, 0xB8, 0xAD, 0xF0, 0x9F, 0x98, 0x80}, 3},
        EncodeCase{"Utf16LE", TextEncoding::Utf16LE, {0xFF, 0xFE, 0x41, 0x00, 0x2D, 0x4E, 0x3D, 0xD8, 0x00, 0xDE}, 2},
        EncodeCase{"Utf16BE", TextEncoding::Utf16BE, {0xFE, 0xFF, 0x00, 0x41, 0x4E, 0x2D, 0xD8, 0x3D, 0xDE, 0x00}, 2},
        EncodeCase{"Utf32LE",
                   TextEncoding::Utf32LE,
                   {0xFF, 0xFE, 0x00, 0x00, 0x41, 0, 0, 0, 0x2D, 0x4E, 0, 0, 0x00, 0xF6, 0x01, 0x00},
                   4},
        EncodeCase{"Utf32BE",
                   TextEncoding::Utf32BE,
                   {0x00, 0x00, 0xFE, 0xFF, 0, 0, 0, 0x41, 0, 0, 0x4E, 0x2D, 0x00, 0x01, 0xF6, 0x00},
                   4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeSpecialTest, AsciiWritesOneQuestionMarkPerCharacter) {
  EXPECT_EQ(EncodeText(kSample, TextEncoding::Ascii), (Bytes{0x41, '?', '?'}));
  // ASCII has no byte-order mark, so asking for one changes nothing.
  EXPECT_EQ(EncodeText(kSample, TextEncoding::Ascii, true), (Bytes{0x41, '?', '?'}));
  EXPECT_EQ(EncodeText("a\xFF", TextEncoding::Ascii), (Bytes{'a', '?'}));
}

TEST(EncodeSpecialTest, IllFormedTextIsWrittenAsReplacementCharacters) {
  EXPECT_EQ(EncodeText("\xFF", TextEncoding::Utf8), (Bytes{0xEF, 0xBF, 0xBD}));
  EXPECT_EQ(EncodeText("\xFF", TextEncoding::Utf16LE), (Bytes{0xFD, 0xFF}));
  // Empty text still gets its mark when one is requested.
  EXPECT_EQ(EncodeText("", TextEncoding::Utf16LE, true), (Bytes{0xFF, 0xFE}));
}

struct DecodeCase {
  const char* name;
  Bytes bytes;
  TextEncoding fallback;
  // FF FE 00 00 is the UTF-32LE mark, but also a UTF-16LE mark followed by a zero character. This
  // flag settles which reading wins.
  bool detectUtf32;
  std::string text;
};

class ByteOrderMarkDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ByteOrderMarkDecodeTest, PicksTheEncodingByItsMark) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(DecodeTextWithByteOrderMark(c.bytes, c.fallback, c.detectUtf32), c.text);
}

// In the row that turns UTF-32 detection off, the six bytes after FF FE read as zero, A, zero; the
// expected string needs an explicit length because it starts with a zero. In the out-of-range row,
// 0x00110000 exceeds the last code point 0x10FFFF and gives one replacement, and the two left-over
// bytes give another. The reversed pair gives two, since neither surrogate has its partner in the
// right place.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteOrderMarkDecodeTest,
    ::testing::Values(
        DecodeCase{"Empty", {}, TextEncoding::Utf8, true, ""},
        DecodeCase{"MarkOnly", {0xFF, 0xFE}, TextEncoding::Utf8, true, ""},
        DecodeCase{"Utf8Mark", {0xEF, 0xBB, 0xBF, 'A'}, TextEncoding::Utf16LE, true, "A"},
        DecodeCase{"Utf16LEMark", {0xFF, 0xFE, 'A', 0}, TextEncoding::Utf8, true, "A"},
        DecodeCase{"Utf16BEMark", {0xFE, 0xFF, 0, 'A'}, TextEncoding::Utf8, true, "A"},
        DecodeCase{"Utf32LEMark", {0xFF, 0xFE, 0, 0, 'A', 0, 0, 0}, TextEncoding::Utf8, true, "A"},
        DecodeCase{"Utf32LEMarkNotDetected", {0xFF, 0xFE, 0, 0, 'A', 0, 0, 0}, TextEncoding::Utf8, false,
                   std::string("\0A\0", 3)},
        DecodeCase{"Utf32BEMark", {0, 0, 0xFE, 0xFF, 0, 0, 0, 'A'}, TextEncoding::Utf8, true, "A"},
        DecodeCase{"NoMarkDefaultsToUtf8", {0xC3, 0xA9}, TextEncoding::Utf8, true, "\xC3\xA9"},
        DecodeCase{"NoMarkAscii", {'A', 0xC3, 0xA9}, TextEncoding::Ascii, true, "A??"},
        DecodeCase{"NoMarkUtf16LE", {'A', 0, 0x2D, 0x4E}, TextEncoding::Utf16LE, true, "A\xE4\xB8\xAD"},
        DecodeCase{"PartialUtf8Mark", {0xEF, 0xBB}, TextEncoding::Utf8, true, kReplacement},
        DecodeCase{"OddByteAfterUtf16Mark", {0xFF, 0xFE, 'A'}, TextEncoding::Utf8, true, kReplacement},
        DecodeCase{"LoneSurrogate", {0xFF, 0xFE, 0x00, 0xD8, 'A', 0}, TextEncoding::Utf8, true, kReplacement + "A"},
        DecodeCase{"ReversedPair", {0xFF, 0xFE, 0x00, 0xDE, 0x3D, 0xD8}, TextEncoding::Utf8, true,
                   kReplacement + kReplacement},
        DecodeCase{"Utf32OutOfRange", {0xFF, 0xFE, 0, 0, 0, 0, 0x11, 0, 'A', 0}, TextEncoding::Utf8, true,
                   kReplacement + kReplacement}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeTextTest, AKnownEncodingKeepsTheMarkAsText) {
  // The mark is the character U+FEFF, which is EF BB BF in UTF-8. The literal is split so that the
  // hex escape does not swallow the A.
  EXPECT_EQ(DecodeText(Bytes{0xFF, 0xFE, 'A', 0}, TextEncoding::Utf16LE), "\xEF\xBB\xBF" "A");
  EXPECT_EQ(DecodeText(Bytes{0xEF, 0xBB, 0xBF, 'A'}, TextEncoding::Utf8), "\xEF\xBB\xBF" "A");
}

TEST(DecodeTextTest, Utf8IllFormedSubpartsBecomeOneReplacementEach) {
  // C0 can never start a sequence and 80 is then a stray continuation byte, so each is replaced
  // separately.
  EXPECT_EQ(DecodeText(Bytes{0xC0, 0x80}, TextEncoding::Utf8), kReplacement + kReplacement);
  // F0 9F 98 is a valid start of a four-byte sequence, so the cut-off part counts as one error and
  // the x after it survives.
  EXPECT_EQ(DecodeText(Bytes{0xF0, 0x9F, 0x98, 'x'}, TextEncoding::Utf8), kReplacement + "x");
  // After ED only 80 to 9F may follow, which shuts out surrogates. A0 therefore does not continue
  // the sequence, and all three bytes fail one by one.
  EXPECT_EQ(DecodeText(Bytes{0xED, 0xA0, 0x80}, TextEncoding::Utf8), kReplacement + kReplacement + kReplacement);
}

TEST(DetectByteOrderMarkTest, ReportsEncodingAndLength) {
  auto m = DetectByteOrderMark(Bytes{0xEF, 0xBB, 0xBF});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->encoding, TextEncoding::Utf8);
  EXPECT_EQ(m->length, 3u);
  EXPECT_FALSE(DetectByteOrderMark(Bytes{'[', 'S'}));
  EXPECT_FALSE(DetectByteOrderMark(Bytes{}));
  EXPECT_EQ(DetectByteOrderMark(Bytes{0xFF, 0xFE, 0, 0}, false)->encoding, TextEncoding::Utf16LE);
  EXPECT_TRUE(ByteOrderMarkOf(TextEncoding::Ascii).empty());
}

TEST(DecodeTextTest, AsBytesViewsTextWithoutCopying) {
  // The length of 4 is given explicitly because the text ends in a zero byte, the upper half of
  // the UTF-16LE letter A.
  const std::string raw("\xFF\xFE" "A\0", 4);
  EXPECT_EQ(DecodeTextWithByteOrderMark(AsBytes(raw)), "A");
}

}  // namespace
}  // namespace hybrid

namespace hybrid {
namespace {

TEST(WellFormedTextTest, TellsWhetherDecodingWouldReplaceAnything) {
  struct Case {
    Bytes bytes;
    TextEncoding encoding;
    bool wellFormed;
  };
  // The row with a real U+FFFD matters: searching decoded text for the replacement character would
  // wrongly report it as ill-formed.
  const Case cases[] = {
      {Bytes{}, TextEncoding::Utf8, true},
      {Bytes(kSample.begin(), kSample.end()), TextEncoding::Utf8, true},
      {Bytes{0xEF, 0xBF, 0xBD}, TextEncoding::Utf8, true},  // a real U+FFFD
      {Bytes{0xC0, 0x80}, TextEncoding::Utf8, false},      // overlong
      {Bytes{0xED, 0xA0, 0x80}, TextEncoding::Utf8, false},  // surrogate
      {Bytes{'a', 0xE4, 0xB8}, TextEncoding::Utf8, false},   // cut short
      {EncodeText(kSample, TextEncoding::Utf16LE), TextEncoding::Utf16LE, true},
      {Bytes{'A', 0, 'x'}, TextEncoding::Utf16LE, false},     // odd byte count
      {Bytes{0x00, 0xD8, 'A', 0}, TextEncoding::Utf16LE, false},  // lone high surrogate
      {Bytes{0x00, 0xDC}, TextEncoding::Utf16LE, false},          // lone low surrogate
      {EncodeText(kSample, TextEncoding::Utf16BE), TextEncoding::Utf16BE, true},
      {Bytes{'a', 0x7F}, TextEncoding::Ascii, true},
      {Bytes{'a', 0x80}, TextEncoding::Ascii, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWellFormedText(c.bytes, c.encoding), c.wellFormed)
        << ::testing::PrintToString(c.bytes) << " as " << static_cast<int>(c.encoding);
  }
}

}  // namespace
}  // namespace hybrid
