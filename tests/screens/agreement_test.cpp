// The user-agreement screens of the splash scene: consent, decline and its
// confirmation, the two documents, the privacy policy's recycled blocks, and
// links that open only through the channel's URL opener.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/platform/java/simulated_java_side.h"
#include "host/ui/ui_camera.h"
#include "hybrid/channel/config/config_split.h"
#include "hybrid/channel/sdk/common_sdk.h"
#include "hybrid/screens/agreement/ui_read_agreement.h"
#include "hybrid/screens/agreement/ui_read_agreement_sub.h"
#include "hybrid/screens/splash/ui_splash.h"
#include "screens_test_support.h"

namespace agreement_test {

using namespace hybrid;

// Drives the consent and document screens of the splash scene and checks what is shown, what is
// stored and what reaches the channel. ShowConsent has to run before anything uses the consent and
// document pointers, since it is what fills them. Taps enter through the input camera, and their
// effects are read from the callback counters, the active objects, the CConfigSplit singleton and
// the captured console. The derived link fixture adds a simulated Java side, whose recorded events
// tell whether an address was really opened.
class AgreementTest : public screens_test_support::ScreensFixture {
 protected:
  void SetUp() override {
    ScreensFixture::SetUp();
    LoadScene("splash_scene.json");
    splash = CUISplash::Inst();
    ASSERT_NE(splash, nullptr);
    Step();
  }
  void TearDown() override {
    // The accept test sets the agreement flag in this singleton. Dropping it keeps that flag out
    // of the next test, and doing so first lets it go while the fixture's folders and paths still
    // exist.
    CConfigSplit::Destroy();
    ScreensFixture::TearDown();
  }
  // The two lambdas only count, so a test can tell which answer ran and how often. A failed
  // assertion here leaves this helper but not the calling test.
  void ShowConsent() {
    splash->ShowReadAgreement([this](const std::any&) { ++accepted; }, [this](const std::any&) { ++declined; });
    consent = splash->m_cUIReadAgreement.Get().get();
    document = splash->m_cUIReadAgreementSub.Get().get();
    ASSERT_NE(consent, nullptr);
    ASSERT_NE(document, nullptr);
    Step();
  }
  // A missing object counts as inactive, so an EXPECT_FALSE on a mistyped path would pass.
  // activeInHierarchy also turns false when a parent is hidden.
  bool Active(const std::string& path) {
    host::GameObject* go = Find(path);
    return go != nullptr && go->activeInHierarchy();
  }
  // A pixel inside the label of `path` where LinkAt answers `url`, found by
  // scanning its rectangle.
  std::optional<host::Vector2> PixelOfLink(const std::string& labelPath, const std::string& url) {
    auto* label = Find(labelPath)->GetComponent<host::ui::UILabel>();
    // Lays the text out now, so the corners and link positions read below belong to the current
    // text.
    label->ProcessText();
    host::ui::UIRenderer mapper(1280, 720);
    const auto c = label->worldCorners();
    // Corners 1 and 3 are opposite ones. The loops need the first to map to the smaller pixel x
    // and y, or they would not run at all.
    const host::Vector2 a = mapper.WorldToPixel(c[1]), b = mapper.WorldToPixel(c[3]);
    // Steps of 3 pixels keep the scan short; a link area narrower or lower than that could be
    // missed.
    for (float y = a.y + 1; y < b.y; y += 3)
      for (float x = a.x + 1; x < b.x; x += 3)
        if (document->LinkAt({x, y}) == url) return host::Vector2{x, y};
    return std::nullopt;
  }
  // Sends the same move, press and release as Click, but at a chosen pixel, because a link covers
  // only part of its label and the centre may miss it.
  void TapAt(host::Vector2 pixel) {
    auto* camera = uiRoot->GetComponent<host::ui::UICamera>();
    camera->PointerMove(pixel);
    camera->PointerDown(pixel);
    camera->PointerUp(pixel);
  }

  // Attached when the fixture is constructed, before SetUp, and detached only after TearDown.
  screens_test_support::ConsoleCapture console;
  CUISplash* splash = nullptr;
  CUIReadAgreement* consent = nullptr;
  CUIReadAgreementSub* document = nullptr;
  int accepted = 0, declined = 0;
};

TEST_F(AgreementTest, ShowFillsTheTextsAndAcceptRecordsTheAgreement) {
  ShowConsent();
  EXPECT_TRUE(Active("Agreement"));
  EXPECT_EQ(consent->m_labTitle.Get()->text, "用户协议与隐私政策");
  EXPECT_NE(consent->m_labDesc.Get()->text.find("[url=https://example.com/terms]"), std::string::npos)
      << "markup stays in the text as data";
  EXPECT_EQ(consent->m_labMsgTitle.Get()->text, "提示");
  EXPECT_FALSE(Active("Agreement/Confirm"));
  // Makes sure the flag is unset beforehand, so the true value seen later can only come from the
  // click.
  ASSERT_FALSE(CConfigSplit::Inst()->IsReadAgreement());
  Click("Agreement/Accept");
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(declined, 0);
  EXPECT_TRUE(CConfigSplit::Inst()->IsReadAgreement());
  // No frame is stepped between the click and this check, so the file has to be written during the
  // click itself.
  EXPECT_TRUE(std::filesystem::exists(AppPath::ConfigPath() + "Config_CommonSplit.txt")) << "saved at once";
  EXPECT_FALSE(Active("Agreement"));
}

TEST_F(AgreementTest, DeclineAsksFirstAndCancellingLeavesTheScreenAsItWas) {
  ShowConsent();
  Click("Agreement/Decline");
  EXPECT_TRUE(Active("Agreement/Confirm"));
  Step();
  Click("Agreement/Confirm/Cancel");
  EXPECT_FALSE(Active("Agreement/Confirm"));
  EXPECT_TRUE(Active("Agreement"));
  EXPECT_EQ(declined, 0);
  EXPECT_TRUE(consent->m_dgOnBtnOK && consent->m_dgOnBtnCancel) << "callbacks still stored";
  Step();
  // Declining a second time shows that a cancelled question can be asked again and still leads to
  // the stored decline callback.
  Click("Agreement/Decline");
  Step();
  Click("Agreement/Confirm/OK");
  EXPECT_EQ(declined, 1);
  EXPECT_EQ(accepted, 0);
  EXPECT_FALSE(Active("Agreement"));
  EXPECT_FALSE(CConfigSplit::Inst()->IsReadAgreement());
}

TEST_F(AgreementTest, TermsOpenAsOneTextAndBackReturnsToConsent) {
  ShowConsent();
  Click("Agreement/TermsLink");
  EXPECT_FALSE(Active("Agreement"));
  EXPECT_TRUE(Active("AgreementDoc"));
  EXPECT_EQ(document->m_emType, EM_UserAgreementType::UseAgreement);
  EXPECT_EQ(document->m_labTitle.Get()->text, "用户协议");
  EXPECT_EQ(document->m_labDesc.Get()->text, "用户协议正文");
  EXPECT_TRUE(Active("AgreementDoc/TextView"));
  EXPECT_FALSE(Active("AgreementDoc/ListView"));
  bool lengthLine = false;
  // The body has six characters of one UTF-16 unit each but 18 bytes in UTF-8, so a line of "6"
  // shows that units were counted, not bytes.
  for (const auto& l : console.lines) lengthLine |= l == "6";
  EXPECT_TRUE(lengthLine) << "the text's length in UTF-16 units on the console";
  Step();
  Click("AgreementDoc/Back");
  EXPECT_FALSE(Active("AgreementDoc"));
  EXPECT_TRUE(Active("Agreement"));
}

TEST_F(AgreementTest, PrivacyPolicyShowsItsBlocksInTheRecycledList) {
  ShowConsent();
  Click("Agreement/PrivacyLink");
  EXPECT_TRUE(Active("AgreementDoc/ListView"));
  EXPECT_FALSE(Active("AgreementDoc/TextView"));
  EXPECT_EQ(document->m_vSubStr, (std::vector<std::string>{"第一部分", "第二部分", "第三部分"}));
  ASSERT_EQ(document->m_lstItem.size(), 4u);
  auto* wrap = document->m_wcCommon.Get().get();
  EXPECT_EQ(wrap->GetChildrenTransformCount(), 3) << "three blocks use three of the four items";
  // An index just outside either end, -1 or 3 with three children, yields null.
  EXPECT_EQ(wrap->GetChildrenTransform(-1), nullptr);
  EXPECT_EQ(wrap->GetChildrenTransform(3), nullptr);
  std::vector<std::string> shown;
  for (int i = 0; i < wrap->GetChildrenTransformCount(); ++i)
    shown.push_back(wrap->GetChildrenTransform(i)->gameObject().GetComponent<host::ui::UILabel>()->text);
  // A vector is compared here, so child order must match block order and not just the set of
  // texts.
  EXPECT_EQ(shown, (std::vector<std::string>{"第一部分", "第二部分", "第三部分"}));
  EXPECT_FALSE(document->m_labSubDesc.Get()->gameObject()->activeSelf()) << "the template is hidden";
}

TEST_F(AgreementTest, BlocksSplitAtEveryMarkerWithEmptyOnesKept) {
  ShowConsent();
  struct Case {
    std::string text;
    std::vector<std::string> blocks;
  };
  // Each marker separates two blocks, so n markers give n + 1 blocks: two adjacent ones enclose an
  // empty block, and a lone one has an empty block on both sides.
  const Case cases[] = {
      {"only one", {"only one"}},
      {"a[Split][Split]b", {"a", "", "b"}},
      {"[Split]", {"", ""}},
  };
  // The cases share one document, so the count goes 1, 3, 2 and the list must shrink as well as
  // grow.
  for (const Case& c : cases) {
    document->SetContent(EM_UserAgreementType::PrivacyPolicy, "t", c.text);
    EXPECT_EQ(document->m_vSubStr, c.blocks) << c.text;
    EXPECT_EQ(document->m_wcCommon.Get()->count(), static_cast<int>(c.blocks.size()));
  }
}

TEST_F(AgreementTest, ALongPolicyRecyclesItsFourItemsWhileScrolling) {
  ShowConsent();
  splash->ShowReadAgreementSub(EM_UserAgreementType::PrivacyPolicy, "隐私政策",
                               "P0[Split]P1[Split]P2[Split]P3[Split]P4[Split]P5[Split]P6[Split]P7[Split]P8[Split]P9");
  Step();
  auto* wrap = document->m_wcCommon.Get().get();
  ASSERT_EQ(wrap->GetChildrenTransformCount(), 4);
  // Gathers a set because recycled items can hold the blocks in another child order after
  // scrolling.
  auto texts = [&] {
    std::set<std::string> s;
    for (int i = 0; i < wrap->GetChildrenTransformCount(); ++i)
      s.insert(wrap->GetChildrenTransform(i)->gameObject().GetComponent<host::ui::UILabel>()->text);
    return s;
  };
  EXPECT_EQ(texts(), (std::set<std::string>{"P0", "P1", "P2", "P3"}));
  auto* view = wrap->scrollView();
  ASSERT_NE(view, nullptr);
  // Scrolled down block by block, as a drag would move it.
  for (int i = 0; i < 12; ++i) {
    // Twelve moves of 70 add up to 840 units, with a frame after each one so the items can be
    // reassigned along the way.
    view->MoveRelative({0, 70});
    Step();
  }
  EXPECT_TRUE(texts().count("P9")) << "the last block reached by the same items";
  EXPECT_FALSE(texts().count("P0"));
}

class AgreementLinkTest : public AgreementTest {
 protected:
  void SetUp() override {
    AgreementTest::SetUp();
    host::JavaSideSettings settings;
    side.emplace(settings);
    ShowConsent();
    // Both addresses become tappable links; the tests below find each one with LinkAt. The refusal
    // is therefore tested at the tap and not in the layout.
    splash->ShowReadAgreementSub(EM_UserAgreementType::UseAgreement, "条款",
                                 "Read [url=https://example.com/terms]the terms[/url] and never "
                                 "[url=javascript:alert(1)]this[/url] link.");
    Step();
  }
  void TearDown() override {
    // Ends the Java side before the base tear-down destroys the engine.
    side.reset();
    AgreementTest::TearDown();
  }
  std::optional<host::SimulatedJavaSide> side;
};

TEST_F(AgreementLinkTest, ATappedWebLinkOpensThroughTheChannel) {
  auto at = PixelOfLink("AgreementDoc/TextView/Scroll/Desc", "https://example.com/terms");
  ASSERT_TRUE(at.has_value());
  TapAt(*at);
  // Waits until the Java side has handled its work, since the event list could otherwise be read
  // too early.
  side->WaitIdle();
  EXPECT_EQ(side->EventsOf("OpenUrl"), std::vector<std::vector<std::string>>{{"https://example.com/terms"}});
}

TEST_F(AgreementLinkTest, ALinkThatIsNoWebAddressIsRefusedBeforeThePlatform) {
  auto at = PixelOfLink("AgreementDoc/TextView/Scroll/Desc", "javascript:alert(1)");
  ASSERT_TRUE(at.has_value());
  TapAt(*at);
  // Without this wait an empty list might only mean that a call had not arrived yet.
  side->WaitIdle();
  EXPECT_TRUE(side->EventsOf("OpenUrl").empty());
  EXPECT_TRUE(console.AnyWarningHas("refused an address that is not an http or https web address"));
}

TEST_F(AgreementLinkTest, TappingWhereNoLinkLiesDoesNothing) {
  TapAt({640, 500});  // inside the text area, below the text
  TapAt({140, 250});
  side->WaitIdle();
  EXPECT_TRUE(side->EventsOf("OpenUrl").empty());
}

// Needs no scene or engine. The scheme matches in either case, the host must not be empty, and a
// space or line break refuses the address, even a leading space, so nothing is trimmed first.
TEST(WebAddressTest, OnlyHttpAndHttpsWithAHostAreWebAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/terms", true}, {"HTTP://Example.com", true}, {"http://a", true},
      {"javascript:alert(1)", false},      {"file:///etc/passwd", false}, {"intent://x#Intent;end", false},
      {"https://", false},                 {"http:///path", false},     {"https://a b", false},
      {"https://a\nb", false},             {"", false},                 {" https://a", false},
  };
  for (const auto& [address, web] : cases) EXPECT_EQ(CommonSDK::IsWebAddress(address), web) << address;
}

}  // namespace agreement_test
