// Durability of an update batch's files: they are flushed to the device
// together, and a finished file enters the history only after that flush,
// at the latest when the batch finishes, earlier once the flush interval
// has passed while other files still arrive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "batch_test_support.h"
#include "hybrid/update/batch/al_update_batch.h"
#include "hybrid/update/batch/written_files_sync.h"

namespace {

using batch_test::ReadFile;
using batch_test::UpdateFixture;
using batch_test::WriteFile;
namespace fs = std::filesystem;

class BatchDurability : public UpdateFixture {};

TEST_F(BatchDurability, FinishedFileIsRecordedOnceTheIntervalHasPassed) {
  PublishList("1.0.1", Line("a.txt", 1, 0) + Line("b/b.txt", 1, 0));
  PublishFile("1.0.1", "a.txt", "a");
  PublishFile("1.0.1", "b/b.txt", "b");
  server_->AddFault("/ab_ad/Res/1.0.1/b/*:stall=0");
  clock_.SetFrameDelta(0.0);  // real time stands still until advanced below

  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  batch.Start();
  ASSERT_TRUE(StepUntil([&] {
    batch.Update();
    return batch.GetUpdateCount() == 2;  // the list and a.txt
  }));
  EXPECT_EQ(ReadFile(Local("a.txt")), "a");
  // In place, not yet flushed: not in the history.
  EXPECT_EQ(ReadFile(HistoryPath()), "1.0.1:2\n");
  EXPECT_FALSE(batch.IsFinished());

  clock_.Advance(hybrid::ALUpdateBatch::kSyncInterval + 0.5);
  engine_->Step();
  batch.Update();
  EXPECT_EQ(ReadFile(HistoryPath()), "1.0.1:2\na.txt\n");

  server_->ReleaseStalls();
  server_->ClearFaults();
  ASSERT_TRUE(StepUntil([&] {
    batch.Update();
    return batch.IsFinished();
  }));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();
  // Finished means flushed and recorded, without waiting for the interval.
  EXPECT_EQ(ReadFile(HistoryPath()), "1.0.1:2\na.txt\nb/b.txt\n");
  batch.Cleanup();
  EXPECT_FALSE(fs::exists(HistoryPath()));
}

TEST(BatchWrittenFilesSync, FlushesNotedFilesAndKeepsThemNotedOnFailure) {
  host::testing_support::TempDir dir;
  const std::string root = dir.path().generic_string();
  WriteFile(root + "/one/a.txt", "a");
  WriteFile(root + "/two/b.txt", "b");

  hybrid::WrittenFilesSync files;
  EXPECT_FALSE(files.Pending());
  files.Sync();  // nothing noted: nothing to do
  files.Note(root + "/one/a.txt");
  files.Note(root + "/two/b.txt");
  EXPECT_TRUE(files.Pending());
  files.Sync();
  EXPECT_FALSE(files.Pending());

  files.Note(root + "/gone/c.txt");  // its folder does not exist
  try {
    files.Sync();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(root + "/gone"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(files.Pending());
  files.Clear();
  EXPECT_FALSE(files.Pending());
}

}  // namespace
