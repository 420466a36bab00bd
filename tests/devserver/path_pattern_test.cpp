/*
 * Checks PathPattern against a table of paths: a pattern with wildcards must cover the whole path,
 * and one without them matches as a prefix.
 */
#include <gtest/gtest.h>

#include "devserver/path_pattern.h"

namespace {

using devserver::PathPattern;

TEST(PathPattern, GlobOrPrefix) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  // "?" stands for exactly one character, so "a?.ab" takes "ab.ab" but not "a.ab". The empty
  // pattern is a prefix of any path.
  const Case cases[] = {
      {"*.zip", "/ab_ad/Res/1.0.1.zip", true},  // "*" crosses folders
      {"*.zip", "/ab_ad/Res/1.0.1.zip.txt", false},
      {"*.zip", "/1.zip/x", false},
      {"/ab_ad/Res/*/a?.ab", "/ab_ad/Res/1.0.2/ab.ab", true},
      {"/ab_ad/Res/*/a?.ab", "/ab_ad/Res/1.0.2/a.ab", false},
      {"*Version*", "/VersionList.txt", true},
      {"*", "/anything", true},
      {"/ab_ad/", "/ab_ad/AtuditMode.txt", true},  // no wildcard: a prefix
      {"/ab_ad/", "/ab_pc/AtuditMode.txt", false},
      {"/VersionList.txt", "/VersionList.txt", true},
      {"", "/x", true},
      {"a*b*c", "aXbYbZc", true},  // back-tracking over several stars
      {"a*b*c", "aXbYbZ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathPattern(c.pattern).Matches(c.path), c.matches) << c.pattern << " vs " << c.path;
  }
}

}  // namespace
