// Notice.ini: fetched after the completion callback, its notices added to
// those of Update.ini, failures and time-outs logged without a fallback, and
// the public copy under the notice rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/channel/version_test_support.h"

namespace version_test {
namespace {

using FetchResult = hybrid::BaseChannel_HybridPre::EM_FetchResult;

class NoticeFetchTest : public VersionFixture {
 protected:
  // A list that was never created reads as empty here. Tests that must tell the two apart look at
  // m_lstServerNotice itself.
  std::vector<std::string> Tags() const {
    std::vector<std::string> tags;
    if (channel_->m_lstServerNotice)
      for (const auto& n : *channel_->m_lstServerNotice) tags.push_back(n.strTagName);
    return tags;
  }
};

TEST_F(NoticeFetchTest, NoticeIniArrivesAfterTheCallback) {
  PutUpdateIni(
      "[Info]\nFromUpdate\nTitle U\n"
      "[Server]\n1-A-S-h-1-8-n\n");
  PutNoticeIni(
      "-- notices for every client\n"
      "[Info]\nEvent\n{ModalPopup}\nSpring festival\nLog in {b}daily{/b}.\nRewards all week.\n"
      "[Info-1.2.0]\nPatch\nFor 1.2.0 only\n"
      "[Info]\nNeverShown\nT\n");
  // The delay holds Notice.ini back, so the callback runs while only the notices of Update.ini are
  // there.
  Serve().AddFault("/ab_ad/qzthy/Notice.ini:delay=0.3");
  std::vector<std::string> tagsAtCallback;
  // Started by hand because the tags have to be taken inside the callback; after it returns, the
  // list goes on growing.
  routine_ = channel_->StartCoroutine(channel_->AppCheckVersion([&](const std::optional<std::string>& e) {
    results_.push_back(e);
    tagsAtCallback = Tags();
  }));
  ASSERT_TRUE(StepUntil([this] { return !results_.empty(); }));
  EXPECT_EQ(tagsAtCallback, (std::vector<std::string>{"FromUpdate"}));
  EXPECT_TRUE(CheckRunning());

  ASSERT_TRUE(StepUntil([this] { return !CheckRunning(); }));
  // The notices of the second file are appended, so FromUpdate stays first. The plain [Info] after
  // the matching versioned section adds nothing, which is why NeverShown is missing.
  EXPECT_EQ(Tags(), (std::vector<std::string>{"FromUpdate", "Event", "Patch"}));
  const hybrid::ServerNotice& event = channel_->m_lstServerNotice->at(1);
  EXPECT_TRUE(event.bModalPopup);
  EXPECT_EQ(event.strTitle, "Spring festival");
  // The marker line became the flag, so the line after it is the title and the rest is content.
  // Braces are stored as square brackets, and each content line ends in a carriage return and line
  // feed.
  EXPECT_EQ(event.strContent, "Log in [b]daily[/b].\r\nRewards all week.\r\n");
  EXPECT_FALSE(channel_->m_lstServerNotice->at(2).bModalPopup);
  EXPECT_EQ(channel_->NoticeIniResult(), FetchResult::Succeeded);
  EXPECT_EQ(results_.size(), 1u);
  EXPECT_TRUE(LogHas("##DownLoadNotice strUrl = http://" + server_->HostAndPort() + "/ab_ad/qzthy/Notice.ini?nocache="));
  EXPECT_TRUE(LogHas("▲▲▲Notice.ini Private Suc !!"));
  // No events for the notice file.
  EXPECT_EQ(channel_->events, (std::vector<std::string>{"UPDATEINI_BEGIN", "UPDATEINI_SUC"}));
}

TEST_F(NoticeFetchTest, NoticesComeFromTheNoticeAddress) {
  PutUpdateIni("[Server]\n1-A-S-h-1-8-n\n");
  PutServerFile("other/ab_ad/qzthy/Notice.ini", Utf16("[Info]\nElsewhere\nT\n"));
  Serve();
  // The directory and file name are appended to this address, which gives
  // /other/ab_ad/qzthy/Notice.ini. No Notice.ini is put at the usual place, so the tag can only
  // come from here.
  core_.noticeUrl = server_->HostAndPort() + "/other";
  RunCheck();
  EXPECT_EQ(Tags(), (std::vector<std::string>{"Elsewhere"}));
}

TEST_F(NoticeFetchTest, AMissingNoticeFileIsLoggedOnly) {
  PutUpdateIni("[Server]\n1-A-S-h-1-8-n\n");
  Serve();
  RunCheck();
  // One call without an error: a missing notice file does not make the version check fail.
  EXPECT_EQ(results_, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_FALSE(channel_->m_lstServerNotice);
  EXPECT_EQ(channel_->NoticeIniResult(), FetchResult::Failed);
  EXPECT_TRUE(LogHas("▲▲▲Update.ini Notice: HTTP/1.1 404 Not Found"));
  EXPECT_EQ(ServerIds(), (std::vector<int>{1}));
  EXPECT_EQ(channel_->debugAddLocalServerCalls, 0);
}

TEST_F(NoticeFetchTest, ASilentNoticeFileIsGivenUpAfterTenSeconds) {
  PutUpdateIni("[Server]\n1-A-S-h-1-8-n\n");
  PutNoticeIni("[Info]\nLate\nT\n");
  Serve().AddFault("/ab_ad/qzthy/Notice.ini:delay=60");
  StartCheck();
  // Waits until the request has reached the server, so that the frames stepped below count against
  // the notice file and not against Update.ini.
  ASSERT_TRUE(StepUntil([this] { return server_->CountRequests("/ab_ad/qzthy/Notice.ini") == 1; }));
  // The two steps bracket the limit: still waiting after 290 frames, given up by 310. Ten seconds
  // are therefore about 300 frames.
  engine_->StepFrames(290);
  EXPECT_TRUE(CheckRunning());
  engine_->StepFrames(20);
  EXPECT_FALSE(CheckRunning());
  EXPECT_EQ(channel_->NoticeIniResult(), FetchResult::TimedOut);
  EXPECT_FALSE(channel_->m_lstServerNotice);
  EXPECT_TRUE(LogHas("▲▲▲Notice.ini Error: --"));
  // Lets go of the request that the server still holds back for its 60 seconds.
  server_->ReleaseStalls();
}

TEST_F(NoticeFetchTest, ThePublicNoticeFileUnderEachRule) {
  struct Case {
    // The request count tells a public file that was never asked for from one that was fetched and
    // then ignored; the tags alone would look the same.
    const char* rule;
    std::vector<std::string> tags;
    std::size_t publicRequests;
  };
  const Case cases[] = {
      {"emMainPrivate", {"PrivateU", "PrivateN", "Public"}, 1},
      {"emMainPublic", {"Public"}, 1},
      {"emIgnorePublic", {"PrivateU", "PrivateN"}, 0},
  };
  Serve();
  PutServerFile("shared/Notice.ini", Utf16("[Info]\nPublic\nShared title\n[Server]\n7-A-PublicServer-h-1-8-n\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // Notices accumulate on a channel, so each rule gets a new one. Otherwise the second row would
    // still hold the three tags of the first.
    channelObject_ = host::GameObject::Create("ChannelGlobal");
    channel_ = channelObject_->AddComponent<VersionTestChannel>();
    channel_->cgNoticeDir = server_->HostAndPort() + "/shared";
    // The rule reaches the channel through Update.ini, which is read before any notice file. The
    // server rule stays the same in each row, so only the notice rule varies.
    PutUpdateIni(std::string("[UpdateRule]\nServer-emMainPrivate-Notice-") + c.rule + "\n[Info]\nPrivateU\nT\n");
    PutNoticeIni("[Info]\nPrivateN\nT\n");
    // Without this the second row would count two requests for the public file.
    server_->ClearRequests();
    RunCheck();
    EXPECT_EQ(Tags(), c.tags);
    EXPECT_EQ(server_->CountRequests("/shared/Notice.ini"), c.publicRequests);
    if (c.publicRequests != 0) {
      EXPECT_TRUE(LogHas("▲▲▲Notice.ini Public Suc !!"));
      // Neither private file lists a server, so the one counted here must come from the public
      // Notice.ini.
      EXPECT_EQ(channel_->GetServerCount(), 1);  // the public copy's server
    }
  }
}

TEST_F(NoticeFetchTest, ASilentPublicNoticeFileTimesOut) {
  PutUpdateIni("[Info]\nPrivateU\nT\n");
  PutNoticeIni("[Info]\nPrivateN\nT\n");
  Serve().AddFault("/shared/Notice.ini:delay=60");
  PutServerFile("shared/Notice.ini", Utf16("[Info]\nPublic\nT\n"));
  channel_->cgNoticeDir = server_->HostAndPort() + "/shared";
  StartCheck();
  ASSERT_TRUE(StepUntil([this] { return server_->CountRequests("/shared/Notice.ini") == 1; }));
  engine_->StepFrames(310);
  EXPECT_FALSE(CheckRunning());
  ASSERT_TRUE(channel_->error);
  // Only the start of the message is compared, since more text may follow the address.
  EXPECT_EQ(channel_->error->rfind("Time Out Notice.ini Url:http://" + server_->HostAndPort() + "/shared/Notice.ini", 0),
            0u);
  // The private notices were stored before the public request, and its time-out leaves them in
  // place.
  EXPECT_EQ(Tags(), (std::vector<std::string>{"PrivateU", "PrivateN"}));
  server_->ReleaseStalls();
}

}  // namespace
}  // namespace version_test
