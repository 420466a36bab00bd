// The one-archive batch and the task that reports batches to the update
// manager: progress, total size, the speed text and the first error.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "batch_test_support.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/update/batch/al_update_batch_zip.h"
#include "hybrid/update/batch/al_update_task.h"

namespace {

using batch_test::ReadFile;
using batch_test::UpdateFixture;
using batch_test::WriteFile;
namespace fs = std::filesystem;

// These tests use the shared update fixture as it stands; its server, folders and RunBatch do the
// set-up.
class BatchZip : public UpdateFixture {};

TEST_F(BatchZip, ArchiveOfTheVersionGoesToThePersistentFolder) {
  const std::string archive(300000, 'z');
  WriteFile(ServerRoot() + "/ab_ad/Res/1.0.2.zip", archive);
  // An older file already sits at the target path. The content check further down fails if the
  // batch keeps it or appends to it.
  WriteFile(root_ + "/persistent/1.0.2.zip", "stale");

  hybrid::ALUpdateBatchZip batch;
  batch.AddUpdateVersion("1.0.2", static_cast<std::int64_t>(archive.size()));
  EXPECT_EQ(batch.GetMaxVersion(), "1.0.2");
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();
  EXPECT_EQ(batch.GetLocalZipPath(), root_ + "/persistent/1.0.2.zip");
  EXPECT_EQ(ReadFile(batch.GetLocalZipPath()), archive);
  EXPECT_FLOAT_EQ(batch.GetProgress(), 1.0f);
  // The length counts the 300000 bytes that arrived, while GetTotalSize stays 0 although
  // AddUpdateVersion was given the size.
  EXPECT_EQ(batch.GetDownLoadLength(), 300000);
  EXPECT_EQ(batch.GetTotalSize(), 0);
  EXPECT_EQ(batch.GetLastDownLoadFile(), "1.0.2.zip");
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.2.zip"), 1u);
  // Fetching an archive must leave no history file behind.
  EXPECT_FALSE(fs::exists(HistoryPath()));
}

// Nothing is published for 1.0.2, so the server answers 404. The stale archive has to go as well,
// or a failed download would leave old bytes under the new version's name.
TEST_F(BatchZip, MissingArchiveIsAnErrorAndLeavesNoFile) {
  WriteFile(root_ + "/persistent/1.0.2.zip", "stale");
  hybrid::ALUpdateBatchZip batch;
  batch.AddUpdateVersion("1.0.2", 10);
  ASSERT_TRUE(RunBatch(batch));
  // This must be an ASSERT, because the next check dereferences the error.
  ASSERT_TRUE(batch.HasError());
  EXPECT_EQ(*batch.GetError(), "Url : " + hybrid::CResPath::GetResources_RemoteUrl("1.0.2") +
                                   ".zip \n Error: HTTP/1.1 404 Not Found");
  EXPECT_FALSE(fs::exists(root_ + "/persistent/1.0.2.zip"));
}

// Joined to the persistent folder, this version would name root_/outside.zip, one level too high.
// Start refuses it at once, so the test needs no RunBatch, and the server sees no request.
TEST_F(BatchZip, VersionThatLeavesThePersistentFolderIsRefused) {
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  hybrid::ALUpdateBatchZip batch;
  batch.AddUpdateVersion("../outside", 10);
  batch.Start();
  EXPECT_TRUE(batch.HasError());
  EXPECT_EQ(warnings.messages.size(), 1u);
  EXPECT_EQ(server_->Requests().size(), 0u);
}

// A missing version is a caller's mistake: Start throws instead of storing an error for HasError.
TEST_F(BatchZip, NoVersionFailsTheCheck) {
  hybrid::ALUpdateBatchZip batch;
  EXPECT_THROW(batch.Start(), hybrid::CheckError);
}

class BatchTask : public UpdateFixture {};

TEST_F(BatchTask, ProgressTotalAndSpeedTextOfItsBatches) {
  // The two sizes add up to 51200, the total expected in the last report, and match the lengths of
  // the contents published below.
  PublishList("1.0.1", Line("one.bin", 20480, 0) + Line("two.bin", 30720, 0));
  PublishFile("1.0.1", "one.bin", std::string(20480, '1'));
  PublishFile("1.0.1", "two.bin", std::string(30720, '2'));

  struct Report {
    float progress;
    std::int64_t total;
    std::string text;
  };
  // The callbacks capture both vectors by reference, so they are declared before the task and
  // outlive it.
  std::vector<Report> reports;
  std::vector<std::string> completions;
  hybrid::ALUpdateTask task([&](float p, std::int64_t t, const std::string& s) { reports.push_back({p, t, s}); },
                            [&](const std::string& error, const std::any& param) {
                              // The cast throws unless the parameter holds exactly a std::string,
                              // which is why the task gets std::string("param") and not a bare
                              // literal.
                              completions.push_back(error + "|" + std::any_cast<std::string>(param));
                            },
                            std::string("param"));
  auto batch = std::make_unique<hybrid::ALUpdateBatch>();
  batch->AddUpdateVersions({"1.0.1"});
  task.AddUpdateBatch(std::move(batch));
  task.m_ResVer = "1.0.1";

  task.Start();
  task.CallProgress();  // samples the speed at once: nothing finished yet
  // Update drives the task, so it has to run before IsCompleted is asked in each round.
  ASSERT_TRUE(StepUntil([&] {
    task.Update();
    return task.IsCompleted();
  }));
  EXPECT_FALSE(task.HasError());
  // The test moves the clock by hand, so the measured speed does not depend on how long the
  // download really took.
  clock_.Advance(5.0);
  engine_->Step();
  task.CallProgress();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].progress, 0.0f);
  // Nothing stands behind the bar until a file has finished.
  EXPECT_EQ(reports[0].text, "0.0B/S|");
  EXPECT_FLOAT_EQ(reports[1].progress, 1.0f);
  EXPECT_EQ(reports[1].total, 51200);
  // 51200 bytes in the 5-second window: 10240 bytes a second.
  const std::string& text = reports[1].text;
  // Either download may finish last, so both names are accepted; 10240 bytes are 10.0KB at 1024 to
  // the KB.
  EXPECT_TRUE(text == "10.0KB/S|one.bin" || text == "10.0KB/S|two.bin") << text;

  task.CallCompleted();
  EXPECT_EQ(completions, std::vector<std::string>{"|param"});
  task.Cleanup();
  EXPECT_FALSE(fs::exists(HistoryPath()));
}

TEST_F(BatchTask, CompletesWithTheFirstBatchError) {
  WriteFile(ServerRoot() + "/ab_ad/Res/1.0.2.zip", "zip");
  // The start value tells a callback that never ran from one that reported an empty error.
  std::string reported = "unset";
  hybrid::ALUpdateTask task(nullptr, [&](const std::string& error, const std::any&) { reported = error; }, {});
  auto good = std::make_unique<hybrid::ALUpdateBatchZip>();
  good->AddUpdateVersion("1.0.2", 3);
  auto bad = std::make_unique<hybrid::ALUpdateBatchZip>();
  // No 1.0.9 archive is on the server, so this batch fails while the first succeeds; the task must
  // still complete.
  bad->AddUpdateVersion("1.0.9", 3);
  task.AddUpdateBatch(std::move(good));
  task.AddUpdateBatch(std::move(bad));
  task.Start();
  ASSERT_TRUE(StepUntil([&] {
    task.Update();
    return task.IsCompleted();
  }));
  EXPECT_TRUE(task.HasError());
  task.CallProgress();  // no progress callback: nothing happens
  task.CallCompleted();
  EXPECT_NE(reported.find("1.0.9.zip \n Error: HTTP/1.1 404 Not Found"), std::string::npos) << reported;
  task.Cleanup();
}

}  // namespace
