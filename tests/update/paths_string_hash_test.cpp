#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hybrid/update/paths/string_hash.h"

namespace {

struct HashCase {
  std::string text;
  std::int32_t hash;
};

// Values of the stored keys and file names (the managed runtime's 32-bit
// string hash gives the same).
TEST(StringHashTest, KnownValues) {
  const HashCase cases[] = {
      {"SpecailConfig", 190166455},
      {"", 371857150},
      {"a", 372029373},            // odd length: the second accumulator stays at 5381
      {"ab", 1093630535},
      {"abc", 1099313834},
      {"Static/Config/StaticString.txt", -588902911},  // wraps to a negative value
      {"\xE4\xB8\xAD\xE6\x96\x87", 1842450162},        // two CJK characters, one unit each
      {"\xF0\x9F\x98\x80", 1126268081},                // one emoji, a surrogate pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hybrid::StringHash(c.text), c.hash) << c.text;
  }
}

TEST(StringHashTest, StopsAtTheFirstZeroUnit) {
  using namespace std::string_literals;
  EXPECT_EQ(hybrid::StringHash("a\0b"s), hybrid::StringHash("a"));    // zero in a first slot
  EXPECT_EQ(hybrid::StringHash("ab\0c"s), hybrid::StringHash("ab"));  // zero in a second slot
  EXPECT_EQ(hybrid::StringHash("\0abc"s), hybrid::StringHash(""));
}

TEST(StringHashTest, Utf8AndUtf16FormsAgree) {
  EXPECT_EQ(hybrid::StringHash(u"SpecailConfig"), 190166455);
  EXPECT_EQ(hybrid::StringHash(u"\U0001F600"), hybrid::StringHash("\xF0\x9F\x98\x80"));
}

}  // namespace
