// URL.txt: the three address sections, the last line counting, the comment
// and section rules, and applying the file to the application core.
#include <gtest/gtest.h>

#include <string>

#include "hybrid/channel/version/url_txt.h"
#include "tests/channel/version_test_support.h"

namespace version_test {
namespace {

using hybrid::ParseUrlTxt;

TEST(VersionUrlTxt, SectionsReplaceTheirAddressWithTheLastLine) {
  const hybrid::UrlTxtOverrides o = ParseUrlTxt(
      "127.0.0.1:1/before-any-section\n"
      "[UPDATEINIURL]\n"
      "  first.example/update  \n"
      "second.example/update -- the one in use\n"
      "[Other]\n"
      "ignored.example\n"
      "[NOTICEURL]\r\n"
      "notice.example/n\r\n"
      "[noticeurl]\n"  // names are exact
      "lower.example\n");
  EXPECT_EQ(o.UPDATEINIURL, "second.example/update");
  EXPECT_EQ(o.NOTICEURL, "notice.example/n");
  EXPECT_FALSE(o.VERCONFIGURL);
}

TEST(VersionUrlTxt, AnEmptySectionNamesNothing) {
  const hybrid::UrlTxtOverrides o = ParseUrlTxt("[VERCONFIGURL]\n-- nothing here\n\n[UPDATEINIURL]\nu\n");
  EXPECT_FALSE(o.VERCONFIGURL);
  EXPECT_EQ(o.UPDATEINIURL, "u");
}

class VersionUrlTxtFile : public VersionFixture {};

TEST_F(VersionUrlTxtFile, TheFileIsAppliedToTheCore) {
  core_.updateIniUrl = "configured/update";
  core_.noticeUrl = "configured/notice";
  core_.verConfigUrl = "configured/ver";
  const std::string path = hybrid::AppPath::ConfigPath() + "URL.txt";
  EXPECT_FALSE(hybrid::ApplyUrlTxt(path, &core_));
  EXPECT_EQ(core_.updateIniUrl, "configured/update");

  // UTF-16 with a byte-order mark reads as well as UTF-8.
  WriteFile(path, Utf16("[VERCONFIGURL]\nver.example\n[UPDATEINIURL]\nupdate.example\n"));
  EXPECT_TRUE(hybrid::ApplyUrlTxt(path, &core_));
  EXPECT_EQ(core_.updateIniUrl, "update.example");
  EXPECT_EQ(core_.verConfigUrl, "ver.example");
  EXPECT_EQ(core_.noticeUrl, "configured/notice");

  WriteFile(path, "[NOTICEURL]\nnotice.example\n");
  EXPECT_TRUE(hybrid::ApplyUrlTxt(path, &core_));
  EXPECT_EQ(core_.noticeUrl, "notice.example");
  EXPECT_EQ(core_.updateIniUrl, "update.example");
}

TEST_F(VersionUrlTxtFile, AnUnreadableFileChangesNothing) {
  core_.updateIniUrl = "configured/update";
  // A folder where the file should be cannot be read as a file.
  std::filesystem::create_directories(hybrid::AppPath::ConfigPath() + "URL.txt");
  LogCapture warnings(host::LogType::Warning);
  EXPECT_FALSE(hybrid::ApplyUrlTxt(hybrid::AppPath::ConfigPath() + "URL.txt", &core_));
  EXPECT_EQ(core_.updateIniUrl, "configured/update");
}

}  // namespace
}  // namespace version_test
