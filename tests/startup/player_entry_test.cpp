// Where the player's start takes the hot-update entry object and the shader
// list from: both are assets of the demo content's bundles (the data folder
// has no built-in entry object), and a package whose entry bundle is gone
// stops before the game with the flow's error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/foundation/daily_log_support.h"
#include "tests/startup/player_test_support.h"

namespace player_entry_test {

class PlayerEntryTest : public player_test::PlayerFixture {
 protected:
  // Every daily log the run wrote below the deployment.
  std::string RunLog() const { return daily_log_support::DailyLogText(dir_.path()); }
};

TEST_F(PlayerEntryTest, TheEntryObjectAndTheShaderListComeFromTheBundles) {
  EXPECT_FALSE(std::filesystem::exists(Dir("data/Resources/LoadResSetIInitState.prefab.json")));
  MakeDemoDeployment();
  const player_test::PlayerRun run = Run({"--exit-at", "Game"}, true);
  ASSERT_EQ(run.code, 0) << run.output;
  EXPECT_TRUE(run.HasTitle("Game - game code 1.0.2")) << run.output;
  EXPECT_NE(RunLog().find("The hot-update entry object LoadResSetIInitState is loaded through the asset system"),
            std::string::npos)
      << RunLog();
  EXPECT_EQ(run.output.find("CollectShaderFind"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Warning"), std::string::npos) << run.output;
}

TEST_F(PlayerEntryTest, WithoutTheEntryBundleTheFlowStopsWithItsError) {
  MakeDemoDeployment();
  // Not a published build: the packaged bundles are the ones read. A
  // built-in copy of the entry object is not taken in its place.
  std::filesystem::remove(Dir("packaged/MAB/loadressetiinitstate.ab"));
  std::filesystem::create_directories(Dir("data/Resources"));
  std::filesystem::copy_file(std::filesystem::path(HYBRID_SOURCE_DIR) / "demo/content/1.0.0/bundles/LoadResSetIInitState.prefab.json",
                             Dir("data/Resources/LoadResSetIInitState.prefab.json"));
  const player_test::PlayerRun run = Run({"--exit-at", "Game", "--timeout", "40"}, false);
  EXPECT_EQ(run.code, 4) << run.output;  // --timeout passed
  EXPECT_FALSE(run.HasTitle("Game - game code 1.0.0")) << run.output;
  const std::string log = RunLog() + run.output;
  EXPECT_NE(log.find("The hot-update entry object LoadResSetIInitState cannot be loaded"), std::string::npos) << log;
}

}  // namespace player_entry_test
