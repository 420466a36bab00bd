// The version check against a development server: the private and public
// Update.ini with each update rule, the fallback to the stored servers on an
// error and on ten seconds of silence (the manual clock runs past them), the
// start-up events in order, URL.txt overrides and the multilingual file
// names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/channel/version_test_support.h"

namespace version_test {
namespace {

using hybrid::BaseChannel_HybridPre;
using hybrid::EM_UpdateRule;
using FetchResult = hybrid::BaseChannel_HybridPre::EM_FetchResult;

// The servers are 1 and 2. Id 2 also stands in the public text below under another name, so after
// a merge the name of server 2 tells which file won. The names Private1 and Private2 appear
// nowhere else.
constexpr const char* kPrivateUpdate =
    "[Server]\n"
    "1-East-Private1-10.0.0.1-7001-8-http://n1\n"
    "2-East-Private2-10.0.0.2-7002-8-http://n2\n"
    "[apk]\n"
    "1.3.0-http://dl.example/game.apk-game.apk-130-1000-abc-Android\n"
    "[ResVer]\n"
    "1.0.5-http://res.example/cdn\n";

// Id 2 overlaps with the private file and id 3 is new, which gives a merge both cases. The [apk]
// record has a higher version on purpose: if the public reader took it, the announced version
// would change from 1.3.0 to 9.9.9.
constexpr const char* kPublicUpdate =
    "[Server]\n"
    "2-West-Public2-10.1.0.2-8002-8-http://p2\n"
    "3-West-Public3-10.1.0.3-8003-8-http://p3\n"
    "[apk]\n"
    "9.9.9-http://public.example/x.apk-x.apk-1-1-x-Android\n";

// The helpers work on the current channel_ and the current configuration. A test that replaces the
// channel has to do so before ServePublicUpdate, and both helpers belong before the check is
// started.
class VersionCheckTest : public VersionFixture {
 protected:
  // A public copy served by the same development server.
  void ServePublicUpdate(std::string_view text) {
    PutServerFile("public/Update.ini", Utf16(text));
    channel_->cgServerDir = Serve().HostAndPort() + "/public";
  }
  // The stored servers the fallback takes.
  void StoreConfiguredServers() {
    // Id 100 is used in none of the served files, so a server list of just 100 proves that the
    // fallback ran. The file must be written before LoadConfig_Common reads it.
    WriteDataResource("Static/Config/QZTHY/Config.txt", "[Server]\n100-Stored-Fallback-f.example-9000-8-http://f\n");
    Config().LoadConfig_Common();
    // A failed ASSERT leaves this helper but not the calling test, which would then go on with an
    // empty stored list.
    ASSERT_EQ(Config().ServerMap().Count(), 1);
  }
};

// The plain success path, with no public directory set. The callback runs once, and an empty
// optional stands for "no error"; a failed fetch hands over the error text instead.
TEST_F(VersionCheckTest, ThePrivateFileIsReadAndTheCallbackGetsNull) {
  PutUpdateIni(kPrivateUpdate);
  devserver::DevServer& server = Serve();
  RunCheck();

  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0], std::nullopt);
  EXPECT_EQ(ServerIds(), (std::vector<int>{1, 2}));
  ASSERT_TRUE(channel_->APKData());
  EXPECT_EQ(channel_->APKData()->Version, "1.3.0");
  ASSERT_TRUE(channel_->RESVERSION());
  EXPECT_EQ(channel_->RESVERSION()->URL, "http://res.example/cdn");
  EXPECT_TRUE(channel_->NeedUpdateApp());
  EXPECT_EQ(channel_->events, (std::vector<std::string>{"UPDATEINI_BEGIN", "UPDATEINI_SUC"}));
  EXPECT_EQ(channel_->UpdateIniResult(), FetchResult::Succeeded);

  // The private file lies below the channel's update folder and is never
  // taken from a cache.
  const auto requests = server.Requests();
  // At least one request, not exactly one, since the notice file is asked for after Update.ini.
  // Only the first request is looked at here.
  ASSERT_GE(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/ab_ad/qzthy/Update.ini");
  // A search with rfind from position 0 can match only at the start, so the result 0 means "begins
  // with". The stamp behind nocache= changes from run to run and is therefore left out of the
  // comparison.
  EXPECT_EQ(requests[0].target.rfind("/ab_ad/qzthy/Update.ini?nocache=", 0), 0u) << requests[0].target;
  EXPECT_TRUE(LogHas("##CConfig.Inst.Language LanguageType = Simplified"));
  EXPECT_TRUE(LogHas("##DownLoadVerFile strUrl = http://" + server.HostAndPort() + "/ab_ad/qzthy/Update.ini?nocache="));
  EXPECT_TRUE(LogHas("▲▲▲Update.ini Private Suc !!"));
  EXPECT_FALSE(LogHas("##[AnalyticVersion Error]"));
}

// Runs the whole check once for each rule, with the public text listing 3 before 2, so that the
// order of the ids shows how the merge was done as well as what it kept.
TEST_F(VersionCheckTest, PublicServersMergeByEachRule) {
  struct Case {
    const char* rule;
    std::vector<int> ids;
    const char* name2;
    std::size_t publicRequests;
  };
  // With emMainPrivate the list 1, 2 gains 3, and the public 2 is dropped. With emMainPublic 3 is
  // added, then the public 2 replaces the private one and moves to the end: 1, 3, 2. With
  // emIgnorePublic the file is not even requested, hence the count 0.
  const Case cases[] = {
      {"emMainPrivate", {1, 2, 3}, "Private2", 1},
      {"emMainPublic", {1, 3, 2}, "Public2", 1},
      {"emIgnorePublic", {1, 2}, "Private2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // A fresh channel for every rule.
    channelObject_ = host::GameObject::Create("ChannelGlobal");
    channel_ = channelObject_->AddComponent<VersionTestChannel>();
    results_.clear();
    // The rule travels in the private file, so it is known by the time the check decides whether
    // to ask for the public copy.
    PutUpdateIni(std::string(kPrivateUpdate) + "[UpdateRule]\nServer-" + c.rule + "-Notice-emMainPrivate\n");
    ServePublicUpdate("[Server]\n3-West-Public3-h-8003-8-http://p3\n2-West-Public2-h-8002-8-http://p2\n");
    // Requests of the previous rule must be dropped, or the count for emIgnorePublic would include
    // the fetches made by the two rounds before it.
    server_->ClearRequests();
    RunCheck();

    EXPECT_EQ(results_, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(ServerIds(), c.ids);
    EXPECT_EQ(channel_->GetServerData(2)->strServerName, c.name2);
    EXPECT_EQ(server_->CountRequests("/public/Update.ini"), c.publicRequests);
  }
}

// The public text carries server 3 and an [apk] record. Server 3 arrives, while the announced
// version stays at the private 1.3.0.
TEST_F(VersionCheckTest, ThePublicCopyKnowsOnlyServersAndNotices) {
  PutUpdateIni(kPrivateUpdate);
  ServePublicUpdate(kPublicUpdate);
  RunCheck();
  EXPECT_EQ(ServerIds(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(channel_->APKData()->Version, "1.3.0");
  EXPECT_TRUE(LogHas("####strPublicUrl = http://" + server_->HostAndPort() + "/public/Update.ini?nocache="));
  EXPECT_TRUE(LogHas("▲▲▲Update.ini Public Suc !!"));
  // Empty text, not an empty optional: a request that ended without an error leaves "" here.
  // Comparing with "" would fail if no value were set.
  EXPECT_EQ(channel_->error, "");
}

// A 404 for the public copy does not reach the callback and does not trigger the fallback to
// stored servers. It is kept in the channel's error field and in the log, and the private servers
// 1 and 2 remain.
TEST_F(VersionCheckTest, AMissingPublicCopyIsLoggedAndIgnored) {
  PutUpdateIni(kPrivateUpdate);
  channel_->cgServerDir = Serve().HostAndPort() + "/nowhere";
  RunCheck();
  EXPECT_EQ(results_, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(ServerIds(), (std::vector<int>{1, 2}));
  EXPECT_EQ(channel_->error, "HTTP/1.1 404 Not Found");
  EXPECT_TRUE(LogHas("▲▲▲strPublicUrl error : http://" + server_->HostAndPort() + "/nowhere/Update.ini?nocache="));
  // This line is expected after a failed public fetch too, so on its own it does not show that a
  // public copy was read; the error line above it tells the two apart.
  EXPECT_TRUE(LogHas("▲▲▲Update.ini Public Suc !!"));
  EXPECT_EQ(channel_->events, (std::vector<std::string>{"UPDATEINI_BEGIN", "UPDATEINI_SUC"}));
}

// The private file is answered at once and only the public copy is held back. Giving up on it
// counts as a success for the check: the callback gets null and the private servers stay.
TEST_F(VersionCheckTest, ASilentPublicCopyTimesOutAfterTenSeconds) {
  PutUpdateIni(kPrivateUpdate);
  ServePublicUpdate(kPublicUpdate);
  server_->AddFault("/public/Update.ini:delay=60");
  StartCheck();
  // The request has to reach the server before frames are counted, so that the 290 frames below
  // fall into the wait for the public copy and not into the private fetch.
  ASSERT_TRUE(StepUntil([this] { return server_->CountRequests("/public/Update.ini") == 1; }));
  // The private file is already read by now, yet the callback waits until the public step is over.
  EXPECT_TRUE(results_.empty());
  // Frames without real waiting: only the manual clock moves.
  engine_->StepFrames(290);
  EXPECT_TRUE(results_.empty());
  // The limit must lie between 290 and 310 frames. At thirty frames per clock second that is about
  // 9.7 and 10.3 seconds, on both sides of the ten-second limit.
  engine_->StepFrames(20);
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0], std::nullopt);
  ASSERT_TRUE(channel_->error);
  EXPECT_EQ(channel_->error->rfind("Time Out Update.ini Url:http://" + server_->HostAndPort() + "/public/Update.ini", 0),
            0u);
  EXPECT_EQ(ServerIds(), (std::vector<int>{1, 2}));
  server_->ReleaseStalls();
}

// A failed private fetch gives the callback the error text and fills the server list from the
// stored configuration. The package and resource records stay empty, so no application update is
// asked for.
TEST_F(VersionCheckTest, AnErrorFallsBackToTheStoredServers) {
  StoreConfiguredServers();
  Serve();  // no Update.ini: 404
  RunCheck();

  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0], "HTTP/1.1 404 Not Found");
  EXPECT_EQ(ServerIds(), (std::vector<int>{100}));
  // The very records of the stored list.
  EXPECT_EQ(channel_->GetServerData(100), Config().ServerMap().Find(100));
  // The fallback must run once only; a second run would offer the same ids again.
  EXPECT_EQ(channel_->debugAddLocalServerCalls, 1);
  EXPECT_FALSE(channel_->APKData());
  EXPECT_FALSE(channel_->RESVERSION());
  EXPECT_FALSE(channel_->NeedUpdateApp());
  EXPECT_EQ(channel_->events, (std::vector<std::string>{"UPDATEINI_BEGIN", "UPDATEINI_ERROR"}));
  EXPECT_EQ(channel_->UpdateIniResult(), FetchResult::Failed);
  EXPECT_TRUE(LogHas("▲▲▲Update.ini Error: HTTP/1.1 404 Not Found"));
  // Saved without copying servers.
  EXPECT_TRUE(std::filesystem::exists(Config().m_strConfigCommSplitFileName));
}

// Silence differs from an error in three visible ways: the callback gets empty text, no
// UPDATEINI_ERROR event follows, and the result is TimedOut instead of Failed. The stored servers
// are taken in both cases.
TEST_F(VersionCheckTest, TenSecondsOfSilenceFallBackWithAnEmptyError) {
  StoreConfiguredServers();
  PutUpdateIni(kPrivateUpdate);
  Serve().AddFault("/ab_ad/qzthy/Update.ini:delay=60");
  StartCheck();
  ASSERT_TRUE(StepUntil([this] { return server_->CountRequests("/ab_ad/qzthy/Update.ini") == 1; }));
  engine_->StepFrames(290);
  EXPECT_TRUE(results_.empty());
  // Before the limit the list is still empty: the stored servers are not put in ahead of time.
  EXPECT_EQ(channel_->GetServerCount(), 0);
  engine_->StepFrames(20);

  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0], "");  // the request never finished, so it has no error text
  EXPECT_EQ(ServerIds(), (std::vector<int>{100}));
  EXPECT_EQ(channel_->debugAddLocalServerCalls, 1);
  // No error event: the request did not end with an error, it was given up.
  EXPECT_EQ(channel_->events, (std::vector<std::string>{"UPDATEINI_BEGIN"}));
  EXPECT_EQ(channel_->UpdateIniResult(), FetchResult::TimedOut);
  EXPECT_TRUE(LogHas("▲▲▲Update.ini Error: --"));
  // The callback has run, but the routine has not ended. It still has the notice file to fetch, so
  // the test steps on until the routine is over.
  server_->ReleaseStalls();
  // The notice file is fetched afterwards all the same.
  ASSERT_TRUE(StepUntil([this] { return !CheckRunning(); }));
}

// Without an address the routine finishes during StartCheck, which is why nothing here steps a
// frame. No event is raised either, not even UPDATEINI_BEGIN.
TEST_F(VersionCheckTest, AnEmptyUpdateAddressEndsAtOnceWithTheStoredServers) {
  StoreConfiguredServers();
  core_.updateIniUrl.clear();
  StartCheck();
  // Inside the start call: no frame, no request.
  ASSERT_EQ(results_.size(), 1u);
  // Null does not prove that a file was read: here it comes together with the stored servers.
  // Compare the timeout, which passes empty text.
  EXPECT_EQ(results_[0], std::nullopt);
  EXPECT_EQ(ServerIds(), (std::vector<int>{100}));
  EXPECT_EQ(channel_->debugAddLocalServerCalls, 1);
  EXPECT_TRUE(channel_->events.empty());
  EXPECT_FALSE(CheckRunning());
  EXPECT_TRUE(LogHas("▲▲▲ftp.error null"));
}

// URL.txt wins over the address set in the core and is written back to it. If the override were
// not applied, the check would go to the dead address and end with an error, not with servers 1
// and 2.
TEST_F(VersionCheckTest, UrlTxtOverridesTheConfiguredAddress) {
  PutUpdateIni(kPrivateUpdate);
  const std::string address = Serve().HostAndPort();
  core_.updateIniUrl = "127.0.0.1:1";  // nothing listens there
  WriteFile(hybrid::AppPath::ConfigPath() + "URL.txt", "[UPDATEINIURL]\n" + address + "\n[NOTICEURL]\n" + address + "\n");
  RunCheck();
  EXPECT_EQ(core_.updateIniUrl, address);
  EXPECT_EQ(results_, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(ServerIds(), (std::vector<int>{1, 2}));
}

// The language chosen before the check selects both file names. Only the _jp files are served with
// content, so server 9 and the Japanese title can come from nowhere else.
TEST_F(VersionCheckTest, TheLanguageRecordNamesTheFiles) {
  Config().Language(hybrid::EM_Language::Japanese);
  PutServerFile("ab_ad/qzthy/Update_jp.ini", Utf16("[Server]\n9-JP-Tokyo-h-1-8-n\n"));
  PutServerFile("ab_ad/qzthy/Notice_jp.ini", Utf16("[Info]\nJP\nお知らせ\n"));
  Serve();
  RunCheck();
  EXPECT_EQ(ServerIds(), (std::vector<int>{9}));
  ASSERT_TRUE(channel_->m_lstServerNotice);
  EXPECT_EQ(channel_->m_lstServerNotice->at(0).strTitle, "お知らせ");
  EXPECT_EQ(server_->CountRequests("/ab_ad/qzthy/Update.ini"), 0u);
  // A language's own files carry the no-cache stamp as the default names do.
  std::vector<std::string> targets;
  for (const auto& r : server_->Requests()) targets.push_back(r.target);
  // Exactly two requests in this order, the version file and then the notice file. A request for a
  // default name would add a third.
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].rfind("/ab_ad/qzthy/Update_jp.ini?nocache=", 0), 0u) << targets[0];
  EXPECT_EQ(targets[1].rfind("/ab_ad/qzthy/Notice_jp.ini?nocache=", 0), 0u) << targets[1];
  // "nocache=" is eight characters long, so a target longer than its position plus 8 has a stamp
  // behind the parameter.
  for (const auto& t : targets) EXPECT_GT(t.size(), t.find("nocache=") + 8) << t;
  // The apk and resource records are missing: logged with the text.
  EXPECT_TRUE(LogHas("##[AnalyticVersion Error] m_apkVersion == null || m_resVersion == null szVerData = [Server]"));
}

// With no file names for the language, the check cannot build an address: it sends no request,
// reports both files as failed and passes a text that names the language. The callback still runs
// once.
TEST_F(VersionCheckTest, AMissingLanguageRecordStillEndsTheCheck) {
  StoreConfiguredServers();
  Config().Language(hybrid::EM_Language::Korean);
  Serve();
  LogCapture errors(host::LogType::Error);
  RunCheck();
  ASSERT_EQ(results_.size(), 1u);
  // The optional is checked first because the next line dereferences it.
  ASSERT_TRUE(results_[0]);
  EXPECT_EQ(results_[0]->rfind("[CHECK]GetMultilingualUpdateFileByLanguage Korean", 0), 0u) << *results_[0];
  EXPECT_EQ(server_->Requests().size(), 0u);
  EXPECT_EQ(channel_->UpdateIniResult(), FetchResult::Failed);
  EXPECT_EQ(channel_->NoticeIniResult(), FetchResult::Failed);
  // The check goes on with the stored servers, as after a failed fetch.
  EXPECT_EQ(ServerIds(), (std::vector<int>{100}));
  EXPECT_EQ(channel_->debugAddLocalServerCalls, 1);
  EXPECT_TRUE(std::filesystem::exists(Config().m_strConfigCommSplitFileName));
}

// Shows the three ways the stamp can be attached: a path without a query gets ?nocache= as in the
// tests above, ?v=2 gets &nocache=, and a path that already ends in ?nocache= gets the stamp
// alone.
TEST_F(VersionCheckTest, ARecordPathWithAQueryGetsTheStampAsAnotherParameter) {
  // Columns are separated by tabs, and this table must be in place before the check looks up the
  // language. The notice path comes before the update path, the reverse of the order of the
  // requests.
  WriteDataResource("Static/Config/MultilingualUpdateFile.txt",
                    "LanguageType\tSystemLanguageList\tNoticePath\tUpdatePath\n"
                    "Simplified\tChineseSimplified\tNotice.ini?nocache=\tUpdate_cn.ini?v=2\n");
  PutServerFile("ab_ad/qzthy/Update_cn.ini", Utf16(kPrivateUpdate));
  Serve();
  RunCheck();
  EXPECT_EQ(results_, (std::vector<std::optional<std::string>>{std::nullopt}));
  std::vector<std::string> targets;
  for (const auto& r : server_->Requests()) targets.push_back(r.target);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].rfind("/ab_ad/qzthy/Update_cn.ini?v=2&nocache=", 0), 0u) << targets[0];
  // A path that already ends in the parameter takes the stamp once.
  EXPECT_EQ(targets[1].rfind("/ab_ad/qzthy/Notice.ini?nocache=", 0), 0u) << targets[1];
  // The inner find gives the first match; searching again one character later and finding nothing
  // means that the parameter occurs once.
  EXPECT_EQ(targets[1].find("nocache=", targets[1].find("nocache=") + 1), std::string::npos) << targets[1];
  EXPECT_GT(targets[1].size(), std::string("/ab_ad/qzthy/Notice.ini?nocache=").size());
}

// Version 1.2.0 lies in 1.0.0 to 1.5.0, so server 1 is taken and the plain section skipped. The
// exact [apk-1.2.0] section hides the plain one in the same way, and since it announces the
// installed version, no update is needed.
TEST_F(VersionCheckTest, RestrictedSectionsForTheInstalledVersion) {
  core_.appVersion = "1.2.0";
  PutUpdateIni(
      "[Server-1.0.0-1.5.0]\n1-A-Ranged-h-1-8-n\n"
      "[Server]\n2-A-Plain-h-1-8-n\n"
      "[apk-1.2.0]\n1.2.0-http://dl/exact.apk-exact.apk-1-1-m-Android\n"
      "[apk]\n2.0.0-http://dl/new.apk-new.apk-1-1-m-Android\n");
  PutNoticeIni("[Server]\n3-A-FromNotice-h-1-8-n\n");
  Serve();
  RunCheck();
  // The Server slot, set by Update.ini, holds for Notice.ini too.
  EXPECT_EQ(ServerIds(), (std::vector<int>{1}));
  EXPECT_EQ(channel_->APKData()->URL, "http://dl/exact.apk");
  EXPECT_FALSE(channel_->NeedUpdateApp());

  // A second check clears the slots first.
  core_.appVersion = "1.9.0";
  // The new channel starts without servers, so 2 and 3 come from this run alone. Version 1.9.0 is
  // outside the range and is not the exact 1.2.0, which leaves the plain sections of both files,
  // and 2.0.0 is newer than 1.9.0.
  channelObject_ = host::GameObject::Create("ChannelGlobal");
  channel_ = channelObject_->AddComponent<VersionTestChannel>();
  RunCheck();
  EXPECT_EQ(ServerIds(), (std::vector<int>{2, 3}));
  EXPECT_EQ(channel_->APKData()->URL, "http://dl/new.apk");
  EXPECT_TRUE(channel_->NeedUpdateApp());
}

// Mixes good and bad lines in one file and expects the normal end: null for the callback and the
// readable servers 1 and 3.
TEST_F(VersionCheckTest, MalformedLinesNeverStopTheCheck) {
  LogCapture warnings(host::LogType::Warning);
  LogCapture errors(host::LogType::Error);
  PutUpdateIni(
      "[Server]\n1-A-One-h-1-8-n\n1-A-Dup-h-1-8-n\nbroken\n2-A-Two-h-x-8-n\n3-A-Three-h-1-8-n\n"
      "[Translator]\n5-a\n5-b\n[UpdateRule]\nonly-two\n[Lock]\nno\n");
  Serve();
  RunCheck();
  EXPECT_EQ(results_, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(ServerIds(), (std::vector<int>{1, 3}));
  EXPECT_EQ(errors.messages, (std::vector<std::string>{"Same SeverID ::1"}));
  // The five are "broken", the port x of server 2, the repeated translation id 5, the two-piece
  // update rule and the lock value "no". The repeated server id is logged as an error and is not
  // among them.
  EXPECT_EQ(warnings.messages.size(), 5u);
}

// Both global ways to the channel follow its lifetime: they lead to it while its object exists and
// give null once the object is destroyed. After the destruction channel_ is only a stale pointer
// and must not be dereferenced.
TEST_F(VersionCheckTest, TheChannelIsFoundAndLinked) {
  EXPECT_EQ(BaseChannel_HybridPre::Inst(), channel_);
  EXPECT_EQ(hybrid::ConfigChannelLink::Get(), static_cast<hybrid::IConfigChannel*>(channel_));
  EXPECT_EQ(channel_->GetPackageName(), host::Application::identifier());
  host::DestroyImmediate(channelObject_.get());
  EXPECT_EQ(BaseChannel_HybridPre::Inst(), nullptr);
  EXPECT_EQ(hybrid::ConfigChannelLink::Get(), nullptr);
}

// The routine belongs to the other component, so destroying the channel's object does not stop it
// from outside. It has to notice by itself that its channel is gone, and then end without calling
// back.
TEST_F(VersionCheckTest, ARoutineEndsQuietlyWhenTheChannelGoes) {
  PutUpdateIni(kPrivateUpdate);
  Serve().AddFault("/ab_ad/qzthy/Update.ini:delay=60");
  // Run on another component, as the version-check state does on the core.
  auto holder = host::GameObject::Create("Core");
  auto* other = holder->AddComponent<VersionTestChannel>();
  auto routine = other->StartCoroutine(channel_->AppCheckVersion(
      [this](const std::optional<std::string>& e) { results_.push_back(e); }));
  ASSERT_TRUE(StepUntil([this] { return server_->CountRequests("/ab_ad/qzthy/Update.ini") == 1; }));
  host::DestroyImmediate(channelObject_.get());
  channel_ = nullptr;
  // 400 frames is well past the ten-second limit, which the timeout tests reach within 310, so a
  // late timeout callback would show up in results_.
  engine_->StepFrames(400);
  EXPECT_FALSE(engine_->routines().IsRunning(routine));
  EXPECT_TRUE(results_.empty());
  server_->ReleaseStalls();
}

// The saved file takes its name from the last part of the address, game_130.apk, and not from the
// name piece of the record, game.apk. The package folder is created by the call itself.
TEST_F(VersionCheckTest, ThePackageDownloadGoesThroughTheUpdateManager) {
  channel_->AnalyticVersion("[apk]\n1.3.0-http://dl.example/path/game_130.apk-game.apk-130-1000-abc-Android\n");
  EXPECT_FALSE(std::filesystem::exists(hybrid::AppPath::APKPath()));
  float progress = -1;
  EXPECT_TRUE(channel_->TryToDownLoadApp([&](float p, const std::any&) { progress = p; }, nullptr, nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(hybrid::AppPath::APKPath()));
  ASSERT_EQ(manager_.started.size(), 1u);
  EXPECT_EQ(manager_.started[0].first, "http://dl.example/path/game_130.apk");
  EXPECT_EQ(manager_.started[0].second, hybrid::AppPath::APKPath() + "game_130.apk");
  // Plays the manager's part by calling the progress callback it was given. The starting value -1
  // cannot be mistaken for a reported 0.5.
  manager_.last.progress(0.5f, {});
  EXPECT_EQ(progress, 0.5f);

  hybrid::BaseChannel_HybridPre::ClearAPKVersion();
  EXPECT_FALSE(std::filesystem::exists(hybrid::AppPath::APKPath()));
  hybrid::BaseChannel_HybridPre::PreAPKVersion();
  EXPECT_TRUE(std::filesystem::is_directory(hybrid::AppPath::APKPath()));
}

// Each attempt fails for one reason of its own, returns false and logs one error. The order
// matters: the manager is taken away last, because without it the second attempt would have two
// reasons to fail.
TEST_F(VersionCheckTest, APackageDownloadThatCannotStart) {
  LogCapture errors(host::LogType::Error);
  EXPECT_FALSE(channel_->TryToDownLoadApp(nullptr, nullptr, nullptr));  // nothing announced
  // The last part of this address is "..", which names the parent folder and not a file to save
  // under.
  channel_->AnalyticVersion("[apk]\n1.3.0-http://dl.example/x/..-f-1-1-m-Android\n");
  EXPECT_FALSE(channel_->TryToDownLoadApp(nullptr, nullptr, nullptr));  // no plain file name
  hybrid::ChannelUpdateManagerLink::Set({});
  channel_->AnalyticVersion("[apk]\n1.3.0-http://dl.example/x/a.apk-f-1-1-m-Android\n");
  EXPECT_FALSE(channel_->TryToDownLoadApp(nullptr, nullptr, nullptr));  // no update manager
  EXPECT_TRUE(manager_.started.empty());
  EXPECT_EQ(errors.messages.size(), 3u);
}

}  // namespace
}  // namespace version_test
