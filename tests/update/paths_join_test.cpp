/*
 * Checks the text rules beneath the path classes: joining two parts, turning backslashes, reading
 * a version out of an address and escaping for URLs. The first three work on their arguments alone
 * and need no fixture. Escaping depends on a setting that AppPath and XTAppPath each hold
 * separately, so those tests use the fixture to start from reset values.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "hybrid/update/paths/app_path.h"
#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/path_join.h"
#include "hybrid/update/paths/xt_app_path.h"
#include "tests/update/paths_test_support.h"

namespace {

struct JoinCase {
  const char* a;
  const char* b;
  const char* joined;
};

TEST(PathJoinTest, Rules) {
  // An empty part returns the other one unchanged, so "" and "b" give "b" and a relative path
  // never gains a leading "/". Otherwise a "/" is inserted only when the first part lacks one at
  // its end.
  const JoinCase cases[] = {
      {"a", "", "a"},
      {"", "b", "b"},
      {"", "", ""},
      {"a", "b", "a/b"},
      {"a/", "b", "a/b"},                  // an ending separator stays single
      {"a//", "b", "a//b"},                // but is not normalised
      {"a", "/b", "/b"},                   // a rooted second part wins
      {"a/", "/b", "/b"},
      {"a\\", "b", "a\\/b"},               // only "/" is a separator
      {"a", "b/", "a/b/"},
      {"http://host:8080/res", "VersionList.txt", "http://host:8080/res/VersionList.txt"},
      {"http://host:8080/res/", "VersionList.txt", "http://host:8080/res/VersionList.txt"},
      {"1.0.2", "UpdateList.txt", "1.0.2/UpdateList.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hybrid::PathJoin(c.a, c.b), c.joined) << '"' << c.a << "\" + \"" << c.b << '"';
  }
}

TEST(CResPathTextTest, CorrectTurnsEveryBackslash) {
  // Each backslash is turned singly and pairs are not merged, so the two before "x.txt" become
  // "//".
  EXPECT_EQ(hybrid::CResPath::Correct("C:\\Game\\ab_ad\\\\x.txt"), "C:/Game/ab_ad//x.txt");
  EXPECT_EQ(hybrid::CResPath::Correct("a/b"), "a/b");
  EXPECT_EQ(hybrid::CResPath::Correct(""), "");
  EXPECT_EQ(hybrid::CResPath::GetLocalUrl("C:\\Game\\ab_ad\\x.ab"), "file://C:/Game/ab_ad/x.ab");
}

struct VersionCase {
  const char* path;
  const char* version;
};

TEST(CResPathTextTest, VersionOfAnUpdateListPath) {
  // The version is the element before the last "/", back to the previous "/" or the start. In
  // "a//x.txt" nothing lies between the two, so the result is empty.
  const VersionCase cases[] = {
      {"http://h/ab_ad/Res/1.0.2/UpdateList.txt", "1.0.2"},
      {"/data/ab_ad/1.0.3/UpdateList.txt", "1.0.3"},
      {"1.0.4/UpdateList.txt", "1.0.4"},  // a single "/": the part before it
      {"/UpdateList.txt", ""},
      {"a/b/", "b"},                      // the last element may be empty
      {"a//x.txt", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hybrid::CResPath::GetUpdateListRemoteUrl_Version(c.path), c.version) << c.path;
  }
  // Without any "/" there is no element before the last one. That is an error, unlike
  // "/UpdateList.txt", where the element exists but is empty.
  EXPECT_THROW(hybrid::CResPath::GetUpdateListRemoteUrl_Version("UpdateList.txt"), std::invalid_argument);
  EXPECT_THROW(hybrid::CResPath::GetUpdateListRemoteUrl_Version(""), std::invalid_argument);
}

// AppPath and XTAppPath each escape under their own IsNet setting.
class ReplaceStringTest : public paths_test::PathsFixture {};

TEST_F(ReplaceStringTest, EscapesUnderEachClassOwnSetting) {
  // Holds two spaces and three "#", so escaping just the first match would show. "#" is escaped
  // under either setting, a space only when IsNet is true.
  const std::optional<std::string> text = "a b#c d##";
  EXPECT_EQ(hybrid::AppPath::ReplaceString(text), "a b%23c d%23%23");
  EXPECT_EQ(hybrid::XTAppPath::ReplaceString(text), "a b%23c d%23%23");

  hybrid::AppPath::SetIsNet(true);
  EXPECT_EQ(hybrid::AppPath::ReplaceString(text), "a%20b%23c%20d%23%23");
  EXPECT_EQ(hybrid::XTAppPath::ReplaceString(text), "a b%23c d%23%23");  // XTAppPath is still local

  // Swaps the two settings to show that neither class reads the other's.
  hybrid::AppPath::SetIsNet(false);
  hybrid::XTAppPath::SetIsNet(true);
  EXPECT_EQ(hybrid::AppPath::ReplaceString(text), "a b%23c d%23%23");
  EXPECT_EQ(hybrid::XTAppPath::ReplaceString(text), "a%20b%23c%20d%23%23");
}

TEST_F(ReplaceStringTest, NullStaysNullAndPercentIsLeftAlone) {
  for (bool net : {false, true}) {
    hybrid::AppPath::SetIsNet(net);
    hybrid::XTAppPath::SetIsNet(net);
    EXPECT_EQ(hybrid::AppPath::ReplaceString(std::nullopt), std::nullopt);
    EXPECT_EQ(hybrid::XTAppPath::ReplaceString(std::nullopt), std::nullopt);
    // An empty string stays an empty string and does not become null.
    EXPECT_EQ(hybrid::AppPath::ReplaceString(std::string()), "");
    // The space is escaped before "#", so "%20" never turns into "%2320".
    EXPECT_EQ(hybrid::AppPath::ReplaceString("%20 #"), net ? "%20%20%23" : "%20 %23");
  }
}

TEST_F(ReplaceStringTest, SettingsAreKeptAndReturned) {
  EXPECT_FALSE(hybrid::AppPath::IsNet());
  // A null IP means that none was set, which is distinct from an empty one.
  EXPECT_EQ(hybrid::AppPath::IP(), std::nullopt);
  EXPECT_EQ(hybrid::XTAppPath::IP(), std::nullopt);
  hybrid::AppPath::SetIP("http://10.0.0.1");
  EXPECT_EQ(hybrid::AppPath::IP(), "http://10.0.0.1");
  EXPECT_EQ(hybrid::XTAppPath::IP(), std::nullopt);  // separate settings
}

}  // namespace
