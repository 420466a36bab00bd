// The orientation record: landscape only, whatever is asked.
#include <gtest/gtest.h>

#include "hybrid/screens/adaptation/screen_autorotate_mgr.h"

namespace hybrid {
namespace {

using EM = CScreenAutorotateMgr::EM_ScreenOrientation;

class ScreenAutorotateTest : public ::testing::Test {
 protected:
  // The manager is shared by the whole process, so it is dropped on both sides of a test to keep a
  // stored orientation from leaking into the next.
  void SetUp() override { CScreenAutorotateMgr::Destroy(); }
  void TearDown() override { CScreenAutorotateMgr::Destroy(); }
};

TEST_F(ScreenAutorotateTest, StartsInvalidAndNotInitialised) {
  auto* mgr = CScreenAutorotateMgr::Inst();
  EXPECT_EQ(mgr->m_emOrientation, EM::Invalid);
  EXPECT_FALSE(mgr->IsInitializeOrientation());
  // Landscape is reported even while the stored value is Invalid, so this answer does not show
  // whether anything was initialised.
  EXPECT_EQ(mgr->GetOrientation(), EM::Landscape);
  EXPECT_EQ(CScreenAutorotateMgr::Inst(), mgr);
}

TEST_F(ScreenAutorotateTest, InitializeStoresLandscapeWhateverIsAsked) {
  for (EM asked : {EM::Portrait, EM::Landscape, EM::Invalid, EM::Max}) {
    auto* mgr = CScreenAutorotateMgr::Inst();
    // Every pass uses the same instance. Without this reset, the Landscape left by the previous
    // pass would satisfy the checks even if the call stored nothing.
    mgr->m_emOrientation = EM::Invalid;
    mgr->InitializeOrientation(asked);
    EXPECT_EQ(mgr->m_emOrientation, EM::Landscape) << EnumToString(asked);
    EXPECT_TRUE(mgr->IsInitializeOrientation());
  }
}

TEST_F(ScreenAutorotateTest, OnlyLandscapeAndPortraitCountAsInitialised) {
  const struct {
    EM stored;
    bool initialised;
  } cases[] = {{EM::Invalid, false}, {EM::Landscape, true}, {EM::Portrait, true}, {EM::Max, false},
               {static_cast<EM>(7), false}};
  for (const auto& c : cases) {
    // The field is set directly because InitializeOrientation would turn each case into Landscape.
    CScreenAutorotateMgr::Inst()->m_emOrientation = c.stored;
    EXPECT_EQ(CScreenAutorotateMgr::Inst()->IsInitializeOrientation(), c.initialised)
        << static_cast<int>(c.stored);
    EXPECT_EQ(CScreenAutorotateMgr::Inst()->GetOrientation(), EM::Landscape);
  }
}

TEST_F(ScreenAutorotateTest, DestroyStartsAgainFromInvalid) {
  CScreenAutorotateMgr::Inst()->InitializeOrientation(EM::Landscape);
  CScreenAutorotateMgr::Destroy();
  // This must come before the next Inst(), which makes a new manager whose orientation is Invalid
  // again.
  EXPECT_FALSE(CScreenAutorotateMgr::HasInst());
  EXPECT_EQ(CScreenAutorotateMgr::Inst()->m_emOrientation, EM::Invalid);
}

}  // namespace
}  // namespace hybrid
