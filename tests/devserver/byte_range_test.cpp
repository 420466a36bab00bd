#include <gtest/gtest.h>

#include "devserver/byte_range.h"

namespace {

using devserver::ByteRange;
using devserver::ResolveByteRange;
using Kind = ByteRange::Kind;

TEST(ByteRange, ResolvesAgainstTheFileSize) {
  struct Case {
    const char* header;
    std::int64_t size;
    Kind kind;
    std::int64_t first, length;
  };
  const Case cases[] = {
      {"bytes=0-3", 10, Kind::Partial, 0, 4},
      {"bytes=7-", 10, Kind::Partial, 7, 3},
      {"bytes=-4", 10, Kind::Partial, 6, 4},
      {"bytes=9-9", 10, Kind::Partial, 9, 1},
      {"bytes=5-100", 10, Kind::Partial, 5, 5},     // last clamped to the end
      {"bytes=-100", 10, Kind::Partial, 0, 10},     // suffix longer than the file
      {"bytes= 2 - 3 ", 10, Kind::Partial, 2, 2},   // spaces tolerated
      {"bytes=3976-", 5000, Kind::Partial, 3976, 1024},
      {"bytes=10-", 10, Kind::Unsatisfiable, 0, 0},  // starts at the end
      {"bytes=11-20", 10, Kind::Unsatisfiable, 0, 0},
      {"bytes=-0", 10, Kind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},   // nothing to serve of an empty file
      {"bytes=-5", 0, Kind::Whole, 0, 0},           // a suffix of an empty file: the whole, empty file
      {"bytes=-0", 0, Kind::Unsatisfiable, 0, 0},
      {"bytes=1-", 0, Kind::Unsatisfiable, 0, 0},
      {"bytes=0-1,4-5", 10, Kind::Whole, 0, 10},    // several ranges: ignored
      {"bytes=5-2", 10, Kind::Whole, 0, 10},        // reversed: ignored
      {"items=0-3", 10, Kind::Whole, 0, 10},        // other unit: ignored
      {"bytes=a-3", 10, Kind::Whole, 0, 10},
      {"bytes=", 10, Kind::Whole, 0, 10},
      {"bytes=-", 10, Kind::Whole, 0, 10},
      {"bytes=99999999999999999999-", 10, Kind::Whole, 0, 10},  // overflow does not parse
  };
  for (const Case& c : cases) {
    const ByteRange r = ResolveByteRange(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    if (r.kind == c.kind && c.kind != Kind::Unsatisfiable) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.length, c.length) << c.header;
    }
  }
}

}  // namespace
