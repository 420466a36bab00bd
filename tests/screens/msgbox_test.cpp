// The message box of the splash scene: which buttons each form shows and
// where the grid puts them, one-shot callbacks through real clicks, a
// follow-up box from a callback, and what observers see.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hybrid/screens/msgbox/ui_msgbox_static.h"
#include "hybrid/screens/splash/ui_splash.h"
#include "screens_test_support.h"

namespace msgbox_test {

using namespace hybrid;
using Form = CUIMsgBox_Static::EM_FormFlag;
using screens_test_support::Px;

// Shows message boxes in the splash scene and checks their buttons, texts, callbacks and observer
// events. Most tests call Show, answer by a click through the input camera or by code, and then
// compare visibility and callback counts. This predicate recognises the colour of the OK face, so
// counting its pixels in a rendered frame tells whether that button was really drawn. One box
// instance serves each test, and a later Show replaces the texts, buttons and callbacks of the
// earlier one.
bool Orange(const Px& p) { return p[0] > 200 && p[1] > 110 && p[1] < 170 && p[2] < 60; }

class MsgBoxTest : public screens_test_support::ScreensFixture {
 protected:
  void SetUp() override {
    ScreensFixture::SetUp();
    LoadScene("splash_scene.json");
    box = CUIMsgBox_Static::Inst();
    ASSERT_NE(box, nullptr);
    Step();
  }
  // Finds hidden buttons too, which lets the tests read activeSelf on a button that the form
  // leaves out.
  host::GameObject* OK() { return Find("MsgBox/Buttons/OK"); }
  host::GameObject* Cancel() { return Find("MsgBox/Buttons/Cancel"); }
  screens_test_support::ConsoleCapture console;
  CUIMsgBox_Static* box = nullptr;
};

TEST_F(MsgBoxTest, HiddenAtCreation) {
  EXPECT_FALSE(box->Visible());
  EXPECT_EQ(CountIn(Render(), 0, 0, 1280, 720, Orange), 0);
}

// Each form shows exactly its buttons; the grid (cells 280 wide, centred)
// lays out only those.
TEST_F(MsgBoxTest, FormShowsExactlyItsButtonsAndTheGridLaysThemOut) {
  struct Case {
    int form;
    bool ok, cancel;
    float okX, cancelX;
  };
  // Two cells of 280 put the button centres at -140 and 140, while a single button sits at 0.
  // Positions given for a hidden button are not compared.
  const Case cases[] = {
      {Form::Null, false, false, 0, 0},
      {Form::Combo_OKOnly, true, false, 0, 0},
      {Form::BtnCancel, false, true, 0, 0},
      {Form::Combo_OKAndCancel, true, true, -140, 140},
      {Form::Combo_OKOnly, true, false, 0, 0},  // back from two buttons to one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("form " + std::to_string(c.form));
    box->Show("T", "D", "OK", c.form, nullptr, nullptr);
    EXPECT_TRUE(box->Visible());
    EXPECT_EQ(box->Form(), c.form);
    EXPECT_EQ(OK()->activeSelf(), c.ok);
    EXPECT_EQ(Cancel()->activeSelf(), c.cancel);
    if (c.ok) {
      EXPECT_FLOAT_EQ(OK()->transform().localPosition.x, c.okX);
    }
    if (c.cancel) {
      EXPECT_FLOAT_EQ(Cancel()->transform().localPosition.x, c.cancelX);
    }
    // The OK face is 240 x 64 orange pixels when shown.
    const int orange = CountIn(Render(), 0, 0, 1280, 720, Orange);
    if (c.ok) {
      // The full face is 240 x 64 = 15360 pixels. The limit of 10000 leaves room for the label
      // drawn over it and for blended edges.
      EXPECT_GT(orange, 200 * 50);
    } else {
      // Also holds for the form with only Cancel, so the Cancel face has no pixels of this orange.
      EXPECT_EQ(orange, 0);
    }
  }
}

TEST_F(MsgBoxTest, EmptyOKLabelShowsTheDefaultAndCancelIsAlwaysItsString) {
  // The last argument is a label for Cancel, yet the button shows its own string from the loaded
  // table. The empty OK label falls back to that table as well.
  box->Show("标题", "内容", "", Form::Combo_OKAndCancel, nullptr, nullptr, "ignored");
  EXPECT_EQ(box->m_labBtnOK.Get()->text, "确定");
  EXPECT_EQ(box->m_labBtnCancel.Get()->text, "取消");
  EXPECT_EQ(box->m_labTitle.Get()->text, "标题");
  EXPECT_EQ(box->m_labDesc.Get()->text, "内容");
  box->Show("t", "d", "下载", Form::Combo_OKOnly, nullptr, nullptr);
  EXPECT_EQ(box->m_labBtnOK.Get()->text, "下载");
}

TEST_F(MsgBoxTest, ClickOnOKRunsItsCallbackOnceAndHidesTheBox) {
  int ok = 0, cancel = 0;
  CUISplash::Inst()->MessageBox("t", "d", "OK", Form::Combo_OKAndCancel, 0, [&](const std::any& a) {
    // The callback receives an empty std::any, so a handler must not cast a value out of it.
    EXPECT_FALSE(a.has_value());
    ++ok;
  }, [&](const std::any&) { ++cancel; });
  Click("MsgBox/Buttons/OK");
  EXPECT_EQ(ok, 1);
  EXPECT_FALSE(box->Visible());
  EXPECT_EQ(CountIn(Render(), 0, 0, 1280, 720, Orange), 0);
  // A second tap finds no button; a second press by code runs nothing.
  Click("MsgBox/Buttons/OK");
  // Calls the handler directly, past the hidden button. The count staying at 1 shows that the
  // callback itself was dropped, not merely made unreachable.
  box->OnClick_BtnOK(nullptr);
  Step();
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(cancel, 0);
  EXPECT_TRUE(box->m_dgOnBtnCancel != nullptr) << "the other callback stays until the next Show";
}

TEST_F(MsgBoxTest, CallbackMayShowAFollowUpBoxWithItsOwnCallbacks) {
  std::vector<std::string> calls;
  box->Show("first", "?", "OK", Form::Combo_OKAndCancel, [&](const std::any&) {
    calls.push_back("first ok");
    // Runs while the first box is still handling its click. Hiding the box or clearing its
    // callbacks after this call would take the second box off the screen or lose its callbacks.
    box->Show("second", "!", "OK", Form::Combo_OKAndCancel, [&](const std::any&) { calls.push_back("second ok"); },
              [&](const std::any&) { calls.push_back("second cancel"); });
  }, [&](const std::any&) { calls.push_back("first cancel"); });
  Click("MsgBox/Buttons/OK");
  ASSERT_EQ(calls, std::vector<std::string>{"first ok"});
  EXPECT_TRUE(box->Visible()) << "the follow-up box is on screen";
  EXPECT_EQ(box->m_labTitle.Get()->text, "second");
  Step();
  Click("MsgBox/Buttons/Cancel");
  // The first cancel callback is absent because the second Show replaced both callbacks, including
  // the one not yet used.
  EXPECT_EQ(calls, (std::vector<std::string>{"first ok", "second cancel"}));
  EXPECT_FALSE(box->Visible());
}

TEST_F(MsgBoxTest, CloseIsCancelAndANullFormBoxCanOnlyBeClosed) {
  int cancel = 0, ok = 0;
  // Null shows neither button, which leaves the close control as the way to answer by click; it
  // runs the cancel callback.
  box->Show("t", "d", "OK", Form::Null, [&](const std::any&) { ++ok; }, [&](const std::any&) { ++cancel; });
  Click("MsgBox/Close");
  EXPECT_EQ(cancel, 1);
  EXPECT_EQ(ok, 0);
  EXPECT_FALSE(box->Visible());
}

TEST_F(MsgBoxTest, ObserversSeeBoxesAndAnswersAndMayAnswerThemselves) {
  std::vector<MessageBoxShown> shown;
  std::vector<std::string> answers;
  // The observers hold references to locals of this test. TearDown clears all observers as its
  // first step, before the engine is destroyed.
  ScreenEvents::onMessageBox().Add([&](const MessageBoxShown& b) { shown.push_back(b); });
  ScreenEvents::onMessageBoxAnswer().Add([&](const std::string& a) { answers.push_back(a); });
  EXPECT_FALSE(CUIMsgBox_Static::Answer(true)) << "no box on screen";
  int ok = 0;
  box->Show("流量提示", "继续下载？", "", Form::Combo_OKAndCancel, [&](const std::any&) { ++ok; }, nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "流量提示");
  EXPECT_EQ(shown[0].text, "继续下载？");
  // Observers get the label as displayed, here the default, and not the empty string passed to
  // Show.
  EXPECT_EQ(shown[0].ok, "确定");
  EXPECT_EQ(shown[0].cancel, "取消");
  EXPECT_TRUE(shown[0].showsOK());
  EXPECT_TRUE(shown[0].showsCancel());
  // Answers as a press on OK would: the callback runs, observers are told "OK" and the box closes.
  EXPECT_TRUE(CUIMsgBox_Static::Answer(true));
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(answers, std::vector<std::string>{"OK"});
  // The box is already closed, so this returns false and adds no second answer to the list.
  EXPECT_FALSE(CUIMsgBox_Static::Answer(false));
  EXPECT_EQ(answers.size(), 1u);
}

}  // namespace msgbox_test

namespace msgbox_test {

// A scene whose box lacks a required widget is reported at creation by the
// check, naming the widget.
TEST_F(MsgBoxTest, AMissingRequiredWidgetIsReportedAtCreation) {
  auto doc = screens_test_support::ReadJsonFile(screens_test_support::FixturePath("splash_scene.json"));
  // Edits only the parsed copy, so the fixture file keeps its m_btnOK for the other tests.
  for (auto& o : doc["objects"])
    for (auto& c : o["components"])
      if (c["type"] == "CUIMsgBox_Static") c["fields"].erase("m_btnOK");
  // Collects the report from either route, a thrown exception or a logged error, so the test does
  // not depend on which one the check uses.
  std::string reported;
  try {
    host::BuildDocument(doc);
  } catch (const std::exception& e) {
    reported = e.what();
  }
  for (const auto& e : console.errors) reported += e;
  EXPECT_NE(reported.find("[CHECK]CUIMsgBox_Static: m_btnOK is not set"), std::string::npos) << reported;
}

}  // namespace msgbox_test
