// The version list: its lines, which of them an update needs, and the size
// totals shown before an update starts.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "hybrid/update/batch/al_update_utils.h"
#include "tests/host/platform_test_support.h"

namespace {

using hybrid::ALUpdateUtils;
using Lines = std::vector<std::string>;

TEST(ListsVersionList, WindowsLineEndsParseLikeUnixOnes) {
  const Lines unix = ALUpdateUtils::ParseVersionList("1.0.1|100\n1.0.2\n\n1.0.3|300\n");
  const Lines windows = ALUpdateUtils::ParseVersionList("1.0.1|100\r\n1.0.2\r\n\r\n1.0.3|300\r\n");
  EXPECT_EQ(unix, (Lines{"1.0.1|100", "1.0.2", "1.0.3|300"}));
  EXPECT_EQ(windows, unix);
  EXPECT_EQ(ALUpdateUtils::ParseNeedUpdateVersion(windows, "1.0.0", "1.0.3"),
            (Lines{"1.0.1", "1.0.2", "1.0.3"}));
}

TEST(ListsVersionList, EmptyTextAndBlankLinesGiveNoLines) {
  EXPECT_TRUE(ALUpdateUtils::ParseVersionList("").empty());
  EXPECT_TRUE(ALUpdateUtils::ParseVersionList("\r\n\n\r\r\n").empty());
}

TEST(ListsVersionList, DecodedByByteOrderMark) {
  const std::string utf8 = "\xEF\xBB\xBF" "1.0.1\r\n";
  const std::string utf16le = std::string("\xFF\xFE" "1\0.\0" "0\0.\0" "1\0\n\0", 14);
  for (const std::string& bytes : {utf8, utf16le}) {
    const std::string text = ALUpdateUtils::GetFileText(hybrid::AsBytes(bytes));
    EXPECT_EQ(ALUpdateUtils::ParseVersionList(text), Lines{"1.0.1"});
  }
}

struct NeedCase {
  const char* local;
  const char* remote;
  Lines needed;
};

void PrintTo(const NeedCase& c, std::ostream* os) { *os << c.local << " to " << c.remote; }

class ListsNeededVersions : public ::testing::TestWithParam<NeedCase> {};

// local < version <= remote, in list order; lines are listed out of order on
// purpose, and one of them is no version at all.
TEST_P(ListsNeededVersions, LocalBelowVersionUpToRemote) {
  const Lines lines{"1.0.2|20", "1.0.1|10", "bad|5", "1.0.3", "1.1|40", "1.0.10|50"};
  host::testing_support::LogCapture errors(host::LogType::Error);
  EXPECT_EQ(ALUpdateUtils::ParseNeedUpdateVersion(lines, GetParam().local, GetParam().remote), GetParam().needed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListsNeededVersions,
    ::testing::Values(NeedCase{"1.0.0", "1.0.3", {"1.0.2", "1.0.1", "1.0.3"}},
                      NeedCase{"1.0.1", "1.0.2", {"1.0.2"}},
                      NeedCase{"1.0.3", "1.0.3", {}},
                      NeedCase{"1.0.3", "1.0.1", {}},
                      NeedCase{"1.0.3", "9.0", {"1.1", "1.0.10"}},
                      // "1.0.0" is newer than "1.0": a missing part is smaller.
                      NeedCase{"1.0", "1.0.1", {"1.0.1"}}));

TEST(ListsVersionList, UnreadableVersionIsNeverNeeded) {
  host::testing_support::LogCapture errors(host::LogType::Error);
  const Lines lines{"1", "1.0.1.2.3", "a.b", "1.-1", "1.0.1"};
  EXPECT_EQ(ALUpdateUtils::ParseNeedUpdateVersion(lines, "0.0.0", "9.9.9"), Lines{"1.0.1"});
}

TEST(ListsVersionList, FirstNeededLineWhole) {
  const Lines lines{"1.0.1|1536", "1.0.2|2048"};
  EXPECT_EQ(ALUpdateUtils::ParseNeedUpdateVersionOne(lines, "1.0.0", "1.0.2"), Lines{"1.0.1|1536"});
  EXPECT_EQ(ALUpdateUtils::ParseNeedUpdateVersionOne(lines, "1.0.1", "1.0.2"), Lines{"1.0.2|2048"});
  EXPECT_TRUE(ALUpdateUtils::ParseNeedUpdateVersionOne(lines, "1.0.2", "1.0.2").empty());
}

TEST(ListsVersionList, ZipSizeOfFirstNeededLine) {
  EXPECT_EQ(ALUpdateUtils::ParseNeedUpdateVersionZipSizeOne({"1.0.1|1536", "1.0.2|9"}, "1.0.0", "1.0.2"), "1.50 KB");
  EXPECT_EQ(ALUpdateUtils::ParseNeedUpdateVersionZipSizeOne({"1.0.1|1536"}, "1.0.1", "1.0.2"), "UnKnow");
  EXPECT_EQ(ALUpdateUtils::ParseNeedUpdateVersionZipSizeOne({"1.0.1"}, "1.0.0", "1.0.2"), "UnKnow");
  EXPECT_EQ(ALUpdateUtils::ParseNeedUpdateVersionZipSizeOne({"1.0.1|many"}, "1.0.0", "1.0.2"), "UnKnow");
}

TEST(ListsVersionList, SizeTotalOfNeededLinesWithASize) {
  // 5 GiB in all: the total is 64-bit even though every line fits 32 bits
  // only in two of three cases.
  const Lines lines{"1.0.1|1073741824", "1.0.2", "1.0.3|4294967296", "1.0.4|7"};
  EXPECT_EQ(ALUpdateUtils::GetUpdateVersionSizeTotal(lines, "1.0.0", "1.0.3"), 5368709120LL);
  EXPECT_EQ(ALUpdateUtils::ParseNeedUpdateVersionSize(lines, "1.0.0", "1.0.3"), "5120.00 MB");
  EXPECT_EQ(ALUpdateUtils::GetUpdateVersionSizeTotal(lines, "1.0.4", "1.0.4"), 0);
  EXPECT_EQ(ALUpdateUtils::ParseNeedUpdateVersionSize(lines, "1.0.4", "1.0.4"), "0.00 KB");
}

TEST(ListsVersionList, SizeTotalBeyondSixtyFourBitsStaysAtTheEnd) {
  // Two server sizes whose sum does not fit: the total neither wraps round
  // to a negative number nor loses the later lines.
  const Lines lines{"1.0.1|9223372036854775807", "1.0.2|9223372036854775807", "1.0.3|5"};
  EXPECT_EQ(ALUpdateUtils::GetUpdateVersionSizeTotal(lines, "1.0.0", "1.0.3"), INT64_MAX);
  EXPECT_EQ(ALUpdateUtils::ParseNeedUpdateVersionSize(lines, "1.0.0", "1.0.3"), "8796093022208.00 MB");
  const Lines negative{"1.0.1|-9223372036854775808", "1.0.2|-1"};
  EXPECT_EQ(ALUpdateUtils::GetUpdateVersionSizeTotal(negative, "1.0.0", "1.0.2"), INT64_MIN);
}

}  // namespace
