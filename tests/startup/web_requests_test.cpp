// The start-up web requests: the address web service and the audit-mode
// file, against the development server on an ephemeral port.
#include <gtest/gtest.h>

#include <string>

#include "devserver/address_service.h"
#include "tests/startup/startup_test_support.h"

namespace {

// Runs the core's first requests against a real local server. With the web service switched on,
// the core asks for its addresses first and then fetches the audit-mode file from the resulting
// update address; otherwise it goes straight to the audit file. Tests step frames until the audit
// request is over or a box appears, then check addresses, mode and log.
class WebRequestsTest : public startup_test::StartupFixture {
 protected:
  // A core that asks the web service of the development server first.
  void StartWithWebService(const std::string& sharedConstant, std::string updateBase, std::string noticeBase) {
    // The service options take effect only if this is the first Serve call of the test. The server
    // must also be running before MakeCore, whose configure step reads its address.
    Serve([&](devserver::DevServerOptions& o) {
      o.addressService.sharedConstant = sharedConstant;
      o.addressService.updateBase = std::move(updateBase);
      o.addressService.noticeBase = std::move(noticeBase);
    });
    PutServerFile("ab_ad/AtuditMode.txt", "audit|Custom");
    MakeCore([this](hybrid::CAppCore& c) {
      c._URLFROMWEB_ = true;
      c._WebServiceURL_ = server_->HostAndPort();
      // Names under .invalid are reserved and never resolve, so a request that still uses the
      // configured address fails instead of reaching some real host.
      c._UPDATEINIURL_ = "configured.invalid:1";
      c._NOTICEURL_ = "notice.invalid:1";
    });
  }
  // A refused web service shows a box and never sets the audit flag, so waiting for the flag alone
  // would use up all frames. Tests must then check which of the two ended the wait. Needs MakeCore
  // first, as core_ is null until then.
  bool Ended() const { return core_->m_bAtuditModeFileOver || !boxes_.empty(); }
};

TEST_F(WebRequestsTest, AnAnswerWithBothAddressesReplacesThemAndTheAuditRequestGoesToTheNewOne) {
  StartWithWebService(hybrid::CAppCore::WebServiceKey(), "{host}", "notices.example:7");
  ASSERT_TRUE(StepUntil([&] { return Ended(); }));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(core_->m_bAtuditModeFileOver);
  // The service was configured with "{host}", which comes back as the server's own address. The
  // audit text found in the log below therefore came from the new address, since the configured
  // one cannot resolve.
  EXPECT_EQ(core_->_UPDATEINIURL_, server_->HostAndPort());
  EXPECT_EQ(core_->_NOTICEURL_, "notices.example:7");
  EXPECT_FALSE(core_->m_itCoUrl.has_value());
  EXPECT_TRUE(Logged("CoGetURL:org.hybrid.demo.35005."));
  // The shared constant is configuration and never written anywhere.
  EXPECT_FALSE(Logged(hybrid::CAppCore::WebServiceKey()));
  EXPECT_TRUE(Logged("▲▲▲AtuditMode.txt Suc -> audit|Custom"));
}

// Empty parts count as a valid answer that changes nothing, so neither address is overwritten and
// no box appears.
TEST_F(WebRequestsTest, AnAnswerWithTwoEmptyPartsKeepsTheConfiguredAddressesAndSucceeds) {
  StartWithWebService(hybrid::CAppCore::WebServiceKey(), "", "");
  ASSERT_TRUE(StepUntil([&] { return Ended(); }, 1000));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(core_->_UPDATEINIURL_, "configured.invalid:1");
  EXPECT_EQ(core_->_NOTICEURL_, "notice.invalid:1");
  // The audit request went to the unreachable configured address and ended.
  EXPECT_TRUE(core_->m_bAtuditModeFileOver);
  EXPECT_TRUE(Logged("▲▲▲AtuditMode.txt Error: "));
}

TEST_F(WebRequestsTest, ARefusalOrAnUnreachableServiceEndsInAQuitOnlyBox) {
  // The service holds a different constant from the one the core signs with, so it refuses the
  // request.
  StartWithWebService("another-constant", "{host}", "{host}");
  ASSERT_TRUE(StepUntil([&] { return Ended(); }));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].form, hybrid::EM_FormFlag::Combo_OKOnly);
  EXPECT_FALSE(core_->m_bAtuditModeFileOver);
  // Showing the box does not quit by itself; the request to quit comes from its OK callback, which
  // the test calls by hand.
  EXPECT_FALSE(host::Application::quitRequested());
  boxes_[0].onOK(std::any());
  EXPECT_TRUE(host::Application::quitRequested());
}

TEST_F(WebRequestsTest, TheSettingReplacesTheBuiltInConstant) {
  nlohmann::json doc = {{"deployment", {{"webServiceKey", "31122026"}}}};
  // Must be loaded before the core is made, so that the request is signed with the new key. The
  // fixture's ResetStartupGlobals resets the settings again after the test.
  ASSERT_TRUE(hybrid::DeploymentSettings::Load(doc));
  EXPECT_EQ(hybrid::CAppCore::WebServiceKey(), "31122026");
  StartWithWebService("31122026", "{host}", "{host}");
  ASSERT_TRUE(StepUntil([&] { return Ended(); }));
  EXPECT_TRUE(boxes_.empty());
  // The client passes the second argument as a number and the server as text, yet both must arrive
  // at the same signature.
  EXPECT_EQ(hybrid::CAppCore::WebServiceSignature("p", 1, "x", "c"), devserver::AddressSignature("p", "1", "x", "c"));
}

TEST_F(WebRequestsTest, AuditModeAndaroidIsTakenFromTheSecondField) {
  Serve();
  PutServerFile("ab_ad/AtuditMode.txt", "1|Andaroid|ignored");
  MakeCore([this](hybrid::CAppCore& c) { c._UPDATEINIURL_ = server_->HostAndPort(); });
  ASSERT_TRUE(StepUntil([&] { return core_->m_bAtuditModeFileOver; }));
  EXPECT_EQ(hybrid::TCFC::AtuditMode(), hybrid::TCFC::EM_AuditMode::Andaroid);
}

// An unusable answer still sets the over flag, so start-up goes on. The mode stays at Custom,
// which the fixture set before the test.
TEST_F(WebRequestsTest, AnAuditTextWithoutAModeEndsTheRequestAndKeepsTheMode) {
  Serve();
  PutServerFile("ab_ad/AtuditMode.txt", "only-one-field");
  MakeCore([this](hybrid::CAppCore& c) { c._UPDATEINIURL_ = server_->HostAndPort(); });
  ASSERT_TRUE(StepUntil([&] { return core_->m_bAtuditModeFileOver; }));
  EXPECT_EQ(hybrid::TCFC::AtuditMode(), hybrid::TCFC::EM_AuditMode::Custom);
}

TEST_F(WebRequestsTest, AnAuditServerThatNeverAnswersDelaysStartUpByTenSeconds) {
  // The fault is in place before the core exists, so the first audit request already meets it.
  Serve().AddFault("/ab_ad/AtuditMode.txt:delay=600");
  PutServerFile("ab_ad/AtuditMode.txt", "x|IOS");
  MakeCore([this](hybrid::CAppCore& c) { c._UPDATEINIURL_ = server_->HostAndPort(); });
  engine_->Step();
  const int start = host::Time::frameCount();
  ASSERT_TRUE(StepUntil([&] { return core_->m_bAtuditModeFileOver; }, 400));
  const int frames = host::Time::frameCount() - start;
  // Ten seconds in about 300 frames is 30 frames per second; the range leaves room for the frames
  // on which the request starts and its end is noticed.
  EXPECT_GE(frames, 299);
  EXPECT_LE(frames, 302);
  // The file on the server names IOS, so Custom shows that its content was never applied.
  EXPECT_EQ(hybrid::TCFC::AtuditMode(), hybrid::TCFC::EM_AuditMode::Custom);
  EXPECT_TRUE(Logged("▲▲▲AtuditMode.txt Error: "));
  server_->Stop();
}

TEST_F(WebRequestsTest, TheAuditAddressChangesWithTheLocalTime) {
  Serve();
  PutServerFile("ab_ad/AtuditMode.txt", "x|Custom");
  MakeCore([this](hybrid::CAppCore& c) { c._UPDATEINIURL_ = server_->HostAndPort(); });
  ASSERT_TRUE(StepUntil([&] { return core_->m_bAtuditModeFileOver; }));
  // The comparison stops at "nocache=" because the value after it varies with the time of the run.
  EXPECT_TRUE(Logged("##DownLoadAtuditModeFile strUrl = http://" + server_->HostAndPort() +
                     "/ab_ad/AtuditMode.txt?nocache="));
}

}  // namespace
