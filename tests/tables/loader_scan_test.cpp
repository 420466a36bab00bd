// The cutting primitives of the loaders against plain reference cuts, over
// random lines long enough to cross their eight-byte steps.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "hybrid/tables/loader/tbl_line_scan.h"

namespace {

namespace scan = hybrid::tbl_scan;

// Compares the cutting primitives of tbl_scan with slow references that read one character at a
// time. RefSplit and RefLines gather characters in cur and push it at a separator, and the tests
// demand the same pieces in the same order.
std::vector<std::string> RefSplit(const std::string& s, bool dropEmpty) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == '\t') {
      if (!dropEmpty || !cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  // The text after the last tab is a piece too: "a\t" gives "a" and "", and an empty string gives
  // one empty piece, or none with dropEmpty.
  if (!dropEmpty || !cur.empty()) out.push_back(cur);
  return out;
}

std::vector<std::string> RefLines(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == '\n' || c == '\r') {
      // Pushing only gathered text makes \r\n act as one break and drops blank lines.
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::vector<std::string> Strings(const std::vector<std::string_view>& v) { return {v.begin(), v.end()}; }

TEST(LoaderScan, CutsMatchReferenceCuts) {
  std::mt19937 rng(5);
  // The repeated tab makes empty cells more frequent, and the high and zero bytes must pass
  // through as plain content.
  const char alphabet[] = {'a', 'b', '\t', '\t', '\r', '\n', '/', '\xE5', '\x90', '\x8D', '\0'};
  std::vector<std::string_view> pieces;
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    const int n = static_cast<int>(rng() % 70);
    for (int i = 0; i < n; ++i) s.push_back(alphabet[rng() % sizeof alphabet]);
    SCOPED_TRACE(testing::PrintToString(s));

    std::vector<std::string> lines;
    scan::ForEachLine(s, [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_EQ(lines, RefLines(s));
    // The range includes s.size(), where the search has nothing left and must answer the size
    // itself.
    for (std::size_t pos = 0; pos <= s.size(); ++pos) {
      std::size_t expect = s.find_first_of("\r\n", pos);
      if (expect == std::string::npos) expect = s.size();
      ASSERT_EQ(scan::FindLineBreak(s, pos), expect);
    }
    // The same vector serves both splits in all rounds, so a split must replace its contents, not
    // append.
    scan::SplitTabs(s, pieces);
    ASSERT_EQ(Strings(pieces), RefSplit(s, false));
    scan::SplitTabsNonEmpty(s, pieces);
    ASSERT_EQ(Strings(pieces), RefSplit(s, true));
  }
}

TEST(LoaderScan, SmallRules) {
  EXPECT_TRUE(scan::IsComment("//x"));
  EXPECT_FALSE(scan::IsComment("/x"));
  EXPECT_FALSE(scan::IsComment(" //x"));
  EXPECT_EQ(scan::CutAtComment("a //b//c"), "a ");
  EXPECT_EQ(scan::CutAtComment("abc"), "abc");
  // One mark is removed, not two, and a mark cut short is left alone.
  EXPECT_EQ(scan::WithoutByteOrderMark("\xEF\xBB\xBF\xEF\xBB\xBFID"), "\xEF\xBB\xBFID");
  EXPECT_EQ(scan::WithoutByteOrderMark("\xEF\xBB"), "\xEF\xBB");
}

}  // namespace
