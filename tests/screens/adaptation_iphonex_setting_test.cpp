// The notch-screen anchor switch and its link with the tall-screen flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/platform/log.h"
#include "hybrid/channel/config/config_hybrid_pre.h"
#include "hybrid/screens/adaptation/iphonex_setting.h"

namespace hybrid {
namespace {

// Console messages of the host log while alive (the console muted).
class ConsoleCapture {
 public:
  ConsoleCapture() {
    // The console is muted before the handler is added and unmuted only after it is removed. The
    // destructor always turns the console on, whatever its state was before.
    host::Debug::SetConsoleEnabled(false);
    token_ = host::Debug::AddHandler([this](const std::string& m, const std::string&, host::LogType t) {
      // Only plain Log entries are kept; messages of other types are dropped, so they cannot upset
      // an exact comparison of the list.
      if (t == host::LogType::Log) messages.push_back(m);
    });
  }
  ~ConsoleCapture() {
    host::Debug::RemoveHandler(token_);
    host::Debug::SetConsoleEnabled(true);
  }
  // The handler holds this object's address, so a copy would share the token and remove the same
  // handler twice.
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  std::vector<std::string> messages;

 private:
  int token_ = 0;
};

class IPhoneXSettingTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    // Inst() makes the object on demand, so HasInst() is asked first to avoid creating one just to
    // destroy it.
    if (CLogicIPhoneXSetting::HasInst()) CLogicIPhoneXSetting::Inst()->DestroyInsOut();
    Config_HybridPre::Destroy();
  }
};

TEST_F(IPhoneXSettingTest, TakesTheTallScreenFlagWhenMade) {
  // Writing the field directly bypasses ModelX(), so the switch can only pick the flag up while it
  // is being made. That is why it is destroyed before the second half.
  Config_HybridPre::Inst()->m_bModelX = true;
  EXPECT_TRUE(CLogicIPhoneXSetting::Inst()->IsOpenUIAnchorShrink());

  CLogicIPhoneXSetting::Inst()->DestroyInsOut();
  Config_HybridPre::Inst()->m_bModelX = false;
  EXPECT_FALSE(CLogicIPhoneXSetting::Inst()->IsOpenUIAnchorShrink());
}

TEST_F(IPhoneXSettingTest, ModelXChangesAreCopiedIntoTheSwitch) {
  auto* setting = CLogicIPhoneXSetting::Inst();
  Config_HybridPre::Inst()->ModelX(true);
  EXPECT_TRUE(Config_HybridPre::Inst()->ModelX());
  EXPECT_TRUE(setting->IsOpenUIAnchorShrink());
  Config_HybridPre::Inst()->ModelX(false);
  EXPECT_FALSE(setting->IsOpenUIAnchorShrink());
}

TEST_F(IPhoneXSettingTest, SettingTheSameModelXLeavesTheSwitchAlone) {
  auto* setting = CLogicIPhoneXSetting::Inst();
  setting->SetOpenUIAnchorShrink(true);  // the game switched it by hand
  // After Reset the flag is already false, so this call changes nothing and the hand-set true
  // survives.
  Config_HybridPre::Inst()->ModelX(false);
  EXPECT_TRUE(setting->IsOpenUIAnchorShrink());
}

TEST_F(IPhoneXSettingTest, ModelXMakesTheSwitchWhenMissing) {
  ASSERT_FALSE(CLogicIPhoneXSetting::HasInst());
  Config_HybridPre::Inst()->ModelX(true);
  // HasInst() has to be checked before Inst(), which would make the switch itself, read the flag
  // as true and hide a failure.
  ASSERT_TRUE(CLogicIPhoneXSetting::HasInst());
  EXPECT_TRUE(CLogicIPhoneXSetting::Inst()->IsOpenUIAnchorShrink());
}

TEST_F(IPhoneXSettingTest, SwitchTogglesAndWritesTheNewStateToTheConsole) {
  ConsoleCapture console;
  auto* setting = CLogicIPhoneXSetting::Inst();
  // The switch starts false because the flag is cleared, so two calls go to true and back to
  // false, one message each.
  setting->SwitchOpenUIAnchorShrink();
  setting->SwitchOpenUIAnchorShrink();
  EXPECT_FALSE(setting->IsOpenUIAnchorShrink());
  EXPECT_EQ(console.messages,
            (std::vector<std::string>{"SwitchIPhoneXAnchorShrink -> True", "SwitchIPhoneXAnchorShrink -> False"}));
}

TEST_F(IPhoneXSettingTest, HybridPreFlagsStartCleared) {
  auto* pre = Config_HybridPre::Inst();
  EXPECT_FALSE(pre->ModelX());
  EXPECT_FALSE(pre->AtuditModeFileOver);
  EXPECT_FALSE(pre->MultiPlay);
  EXPECT_FLOAT_EQ(Config_HybridPre::DragThresholdValue, 23.0f);
}

}  // namespace
}  // namespace hybrid
