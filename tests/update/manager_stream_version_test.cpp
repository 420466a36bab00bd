// What the first-start check reads from StreamVersion.txt.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hybrid/update/manager/stream_version.h"

namespace manager_stream_version_test {

// Checks how one line of colon-separated text becomes a version, a file count and a byte size, and
// which texts are refused.
TEST(StreamVersionText, VersionFilesAndTheSizeOnlyWithThreePieces) {
  const std::optional<hybrid::StreamVersionInfo> three = hybrid::ParseStreamVersionText("1.2.0:350:123456\r\n");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->version, "1.2.0");
  EXPECT_EQ(three->files, 350);
  EXPECT_EQ(three->bytes, 123456);
  const std::optional<hybrid::StreamVersionInfo> two = hybrid::ParseStreamVersionText("1.0.0:8\n");
  ASSERT_TRUE(two);
  // A missing size reads as 0 and does not make the text invalid.
  EXPECT_EQ(two->bytes, 0);
  // Refused are too few pieces, a count or size that is no number, and a count beyond 32 bits.
  for (const char* bad : {"", "1.0.0", "1.0.0:x", "1.0.0:8:big", "1.0.0:99999999999"})
    EXPECT_FALSE(hybrid::ParseStreamVersionText(bad)) << bad;
  // Four pieces: the size is not read.
  const std::optional<hybrid::StreamVersionInfo> four = hybrid::ParseStreamVersionText("1.0.0:8:9:10");
  ASSERT_TRUE(four);
  EXPECT_EQ(four->bytes, 0);
}

}  // namespace manager_stream_version_test
