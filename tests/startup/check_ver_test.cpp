// The version-check state's own steps, driven directly on the manual clock
// (no update manager linked: the plain stand-ins of startup_links.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hybrid/startup/init_state_check_ver.h"
#include "tests/startup/startup_test_support.h"

namespace {

using startup_test::ReadFile;
using startup_test::WriteFile;

class CheckVerStepsTest : public startup_test::StartupFixture {};

TEST_F(CheckVerStepsTest, PercentagesAreTruncated) {
  EXPECT_EQ(hybrid::CInitState_CheckVer::Percent(0.999f), 99);
  EXPECT_EQ(hybrid::CInitState_CheckVer::Percent(1.0f), 100);
  EXPECT_EQ(hybrid::CInitState_CheckVer::Percent(0.0f), 0);
  EXPECT_EQ(hybrid::CInitState_CheckVer::Percent(0.5f), 50);
}

TEST_F(CheckVerStepsTest, DeletionsOfAnUpdateListStayInsideTheLocalTree) {
  host::Application::SetInternetReachability(host::NetworkReachability::NotReachable);
  MakeCore();
  engine_->Step();
  const std::filesystem::path local = dir_.path() / "persistent/ab_ad";
  WriteFile((local / "keep/inside.txt").string(), "x");
  WriteFile((local / "gone.txt").string(), "x");
  WriteFile(dir_ / "persistent/outside.txt", "must stay");
  WriteFile((local / "1.0.9.txt").string(), "gone.txt\t0\t2\n../outside.txt\t0\t2\n/etc/hostname\t0\t2\nkeep/inside.txt\t1\t1\n");
  hybrid::CInitState_CheckVer state;
  state.m_strZipVersion = "1.0.9";
  state.OnUnCompressionZipProgress(1.0f);
  EXPECT_FALSE(std::filesystem::exists(local / "gone.txt"));
  EXPECT_TRUE(std::filesystem::exists(local / "keep/inside.txt"));
  EXPECT_EQ(ReadFile(dir_ / "persistent/outside.txt"), "must stay");
  // The list is read once and removed.
  EXPECT_FALSE(std::filesystem::exists(local / "1.0.9.txt"));
  EXPECT_TRUE(Logged("names a path that is not deleted"));
  // Nothing more to fetch: the finished title, then hot-code loading.
  ASSERT_GE(titles_.size(), 2u);
}

}  // namespace
