/*
 * Checks conversion between UTF-8 text and a Chinese code page that mixes single bytes with lead
 * and trail byte pairs. Text within the code page survives a round trip, while characters or bytes
 * that cannot be converted become question marks in either direction.
 */
#include "hybrid/foundation/text_gb2312.h"

#include <gtest/gtest.h>

#include <string>

namespace hybrid {
namespace {

struct Gb2312Case {
  const char* name;
  std::string text;
  Bytes bytes;
};

class Gb2312RoundTripTest : public ::testing::TestWithParam<Gb2312Case> {};

TEST_P(Gb2312RoundTripTest, EncodesAndDecodes) {
  const Gb2312Case& c = GetParam();
  EXPECT_EQ(EncodeGb2312(c.text), c.bytes);
  EXPECT_EQ(DecodeGb2312(c.bytes), c.text);
}

// The last two rows go beyond the GB2312 standard itself: 0x81 0x40 is a GBK extension pair, and
// the euro sign is the single byte 0x80.
INSTANTIATE_TEST_SUITE_P(
    Cases, Gb2312RoundTripTest,
    ::testing::Values(Gb2312Case{"Empty", "", {}}, Gb2312Case{"Ascii", "Hello 1", {'H', 'e', 'l', 'l', 'o', ' ', '1'}},
                      Gb2312Case{"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", {0xD6, 0xD0, 0xCE, 0xC4}},  // 中文
                      Gb2312Case{"MiddleDot", "\xC2\xB7", {0xA1, 0xA4}},                              // ·
                      Gb2312Case{"EmDash", "\xE2\x80\x94", {0xA1, 0xAA}},                            // —
                      Gb2312Case{"PinyinLetter", "\xC3\xA9", {0xA8, 0xA6}},                          // é
                      Gb2312Case{"GbkExtension", "\xE4\xB8\x82", {0x81, 0x40}},                       // 丂
                      Gb2312Case{"Euro", "\xE2\x82\xAC", {0x80}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Gb2312Test, ChineseSentenceRoundTrips) {
  // "服务器维护中，请稍后再试！Server 01"
  const std::string text =
      "\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE7\xBB\xB4\xE6\x8A\xA4\xE4\xB8\xAD\xEF\xBC\x8C\xE8\xAF\xB7\xE7\xA8\x8D"
      "\xE5\x90\x8E\xE5\x86\x8D\xE8\xAF\x95\xEF\xBC\x81Server 01";
  const Bytes bytes = EncodeGb2312(text);
  // Thirteen characters, counting the two full-width punctuation marks, take two bytes each, and
  // the nine ASCII characters take one each: 35 in all.
  EXPECT_EQ(bytes.size(), 13u * 2 + 9);
  EXPECT_EQ(DecodeGb2312(bytes), text);
}

TEST(Gb2312Test, CharactersOutsideTheCodePageBecomeOneQuestionMarkEach) {
  // The emoji is four bytes in UTF-8 and a pair in UTF-16, yet gives a single question mark.
  EXPECT_EQ(EncodeGb2312("a\xF0\x9F\x98\x80" "b"), (Bytes{'a', '?', 'b'}));  // emoji
  EXPECT_EQ(EncodeGb2312("\xED\x95\x9C\xE0\xB8\x81"), (Bytes{'?', '?'}));  // Hangul, Thai
  EXPECT_EQ(EncodeGb2312("\xFF" "x"), (Bytes{'?', 'x'}));                  // ill-formed UTF-8
}

TEST(Gb2312Test, UnreadableBytesBecomeQuestionMarks) {
  EXPECT_EQ(DecodeGb2312(Bytes{0xFF}), "?");
  EXPECT_EQ(DecodeGb2312(Bytes{0x81}), "?");            // lead byte cut off at the end
  EXPECT_EQ(DecodeGb2312(Bytes{0x81, 0x30}), "?0");     // lead byte without a trail byte
  // 0x40 is in the trail byte range, so the pair is consumed whole and gives one mark. In the line
  // above, 0x30 is outside that range and is read again as the digit 0.
  EXPECT_EQ(DecodeGb2312(Bytes{0xA1, 0x40}), "?");      // unassigned pair
  // 0xFF is not a lead byte, so it is replaced alone and does not take the A with it.
  EXPECT_EQ(DecodeGb2312(Bytes{0xD6, 0xD0, 0xFF, 'A'}), "\xE4\xB8\xAD?A");
}

}  // namespace
}  // namespace hybrid
