/*
 * Checks percent-escaping of UTF-8 text, byte by byte with uppercase hex digits, so a space
 * becomes %20 and not a plus sign.
 */
#include "hybrid/foundation/text_uri_escape.h"

#include <gtest/gtest.h>

namespace hybrid {
namespace {

TEST(EscapeDataStringTest, KeepsUnreservedAndEscapesEveryOtherByte) {
  EXPECT_EQ(EscapeDataString("03/07/2024 14:05:09"), "03%2F07%2F2024%2014%3A05%3A09");
  EXPECT_EQ(EscapeDataString("Az09-_.~"), "Az09-_.~");
  EXPECT_EQ(EscapeDataString("a+b&c=d?e#f"), "a%2Bb%26c%3Dd%3Fe%23f");
  EXPECT_EQ(EscapeDataString("\xE4\xB8\xAD"), "%E4%B8%AD");
  // The ill-formed byte is first replaced by U+FFFD, whose three bytes are then escaped.
  EXPECT_EQ(EscapeDataString("\xFF"), "%EF%BF%BD");
  EXPECT_EQ(EscapeDataString(""), "");
}

}  // namespace
}  // namespace hybrid
