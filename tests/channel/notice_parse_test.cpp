// Notices in the version files: one notice per matching Info section, the
// modal marker written in braces, braces stored as square brackets, content
// lines, and the notice rule of the public copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/channel/version_parse_support.h"

namespace version_test {
namespace {

using hybrid::EM_UpdateRule;
using hybrid::ServerNotice;

class NoticeParseTest : public VersionParseFixture {
 protected:
  const std::vector<ServerNotice>& Notices() {
    static const std::vector<ServerNotice> none;
    return data.m_lstServerNotice ? *data.m_lstServerNotice : none;
  }
  std::vector<std::string> Tags() {
    std::vector<std::string> tags;
    for (const auto& n : Notices()) tags.push_back(n.strTagName);
    return tags;
  }
};

TEST_F(NoticeParseTest, ANoticeIsTagTitleAndContentLines) {
  data.AnalyticVersion(
      "[Info]\n"
      "Event\n"
      "Spring festival\n"
      "Log in between 1 and 7 March.\n"
      "{b}Double{/b} rewards - all week.\n");
  ASSERT_EQ(Notices().size(), 1u);
  const ServerNotice& n = Notices()[0];
  EXPECT_FALSE(n.bModalPopup);
  EXPECT_EQ(n.strTagName, "Event");
  EXPECT_EQ(n.strTitle, "Spring festival");
  EXPECT_EQ(n.strContent, "Log in between 1 and 7 March.\r\n[b]Double[/b] rewards - all week.\r\n");
}

TEST_F(NoticeParseTest, TheModalMarkerInBracesIsAFlagNotALine) {
  data.AnalyticVersion(
      "[Info]\n"
      "Tag{x}\n"
      "{ModalPopup}\n"
      "Title\n"
      "Body {ModalPopup} {ModalPopup}\n"
      "[ModalPopup]\n");  // square brackets in the file make a header
  ASSERT_EQ(Notices().size(), 1u);
  const ServerNotice& n = Notices()[0];
  EXPECT_TRUE(n.bModalPopup);
  EXPECT_EQ(n.strTagName, "Tag[x]");
  EXPECT_EQ(n.strTitle, "Title");
  // Twice on one line is no marker: the line is content.
  EXPECT_EQ(n.strContent, "Body [ModalPopup] [ModalPopup]\r\n");
}

TEST_F(NoticeParseTest, EachMatchingSectionMakesOneNotice) {
  data.AnalyticVersion(
      "[Info]\nFirst\nT1\n"
      "[Info]\n"  // a section without lines makes none
      "[Info-1.0.0]\nNotMine\nT\n"
      "[Info-1.0.0-1.5.0]\nRanged\nT2\n"
      "[Info]\nSkipped\nT\n"  // the slot is set now
      "[Server]\n1-A-S-h-1-8-n\n");
  EXPECT_EQ(Tags(), (std::vector<std::string>{"First", "Ranged"}));
}

TEST_F(NoticeParseTest, NoticesAccumulateOverFilesAndClearKeepsTheList) {
  data.AnalyticVersion("[Info]\nA\nTA\n");
  data.AnalyticVersion("[Info]\nB\nTB\n");
  EXPECT_EQ(Tags(), (std::vector<std::string>{"A", "B"}));
  data.ClearServerNotice();
  ASSERT_TRUE(data.m_lstServerNotice);
  EXPECT_TRUE(data.m_lstServerNotice->empty());
  data.AnalyticVersion("[Info]\nC\nTC\nbody\n");
  EXPECT_EQ(Tags(), (std::vector<std::string>{"C"}));
}

TEST_F(NoticeParseTest, PublicNoticesFollowTheNoticeRule) {
  struct Case {
    EM_UpdateRule rule;
    std::vector<std::string> tags;
  };
  const Case cases[] = {
      {EM_UpdateRule::emMainPrivate, {"Private1", "Private2", "Public1", "Public2"}},
      {EM_UpdateRule::emMainPublic, {"Public1", "Public2"}},
      {EM_UpdateRule::emIgnorePublic, {"Private1", "Private2", "Public1", "Public2"}},
  };
  for (const Case& c : cases) {
    VersionData d;
    d.AnalyticVersion("[Info]\nPrivate1\nT\n[Info]\nPrivate2\nT\n");
    d.m_eNoticeRule = c.rule;
    d.AnalyticPublicVersion("[Info]\nPublic1\nT\nline\n[Info]\nPublic2\nT\n");
    std::vector<std::string> tags;
    for (const auto& n : *d.m_lstServerNotice) tags.push_back(n.strTagName);
    EXPECT_EQ(tags, c.tags) << static_cast<int>(c.rule);
  }
}

TEST_F(NoticeParseTest, UnderThePublicRuleOnlyPrivateNoticesAreDropped) {
  data.m_eNoticeRule = EM_UpdateRule::emMainPublic;
  data.AnalyticVersion("[Info]\nPrivateUpdate\nT\n");       // private Update.ini
  data.AnalyticPublicVersion("[Info]\nPublicUpdate\nT\n");  // public Update.ini
  data.AnalyticVersion("[Info]\nPrivateNotice\nT\n");       // private Notice.ini
  data.AnalyticPublicVersion("[Info]\nPublicNotice\nT\nbody\n");
  EXPECT_EQ(Tags(), (std::vector<std::string>{"PublicUpdate", "PublicNotice"}));
  EXPECT_EQ(Notices()[1].strContent, "body\r\n");
  // A public copy without notices leaves the private ones.
  VersionData other;
  other.m_eNoticeRule = EM_UpdateRule::emMainPublic;
  other.AnalyticVersion("[Info]\nKept\nT\n");
  other.AnalyticPublicVersion("[Server]\n1-A-S-h-1-8-n\n");
  ASSERT_TRUE(other.m_lstServerNotice);
  EXPECT_EQ(other.m_lstServerNotice->size(), 1u);
}

}  // namespace
}  // namespace version_test
