// Resuming an interrupted file-by-file update from its history file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch_test_support.h"
#include "hybrid/update/batch/al_update_batch.h"

namespace {

using batch_test::ReadFile;
using batch_test::UpdateFixture;
using batch_test::WriteFile;
namespace fs = std::filesystem;

class BatchResume : public UpdateFixture {
 protected:
  // 100 files: a/f000..a/f039 first in the list, then b/f040..b/f099.
  static std::string Name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "%s/f%03d", i < 40 ? "a" : "b", i);
    return name;
  }
  static std::string Content(int i) { return "content of " + Name(i) + std::string(static_cast<std::size_t>(i), '*'); }

  void PublishHundred(const std::string& version) {
    std::string list;
    for (int i = 0; i < 100; ++i) {
      list += Line(Name(i), Content(i).size(), 0);
      PublishFile(version, Name(i), Content(i));
    }
    PublishList(version, list);
  }

  static std::int64_t TotalBytes() {
    std::int64_t total = 0;
    for (int i = 0; i < 100; ++i) total += static_cast<std::int64_t>(Content(i).size());
    return total;
  }
};

TEST_F(BatchResume, AfterFortyOfHundredOnlySixtyAreFetchedAgain) {
  PublishHundred("1.0.1");
  // Every b file stalls before its first byte: the first run finishes
  // exactly the 40 a files and is then interrupted.
  server_->AddFault("/ab_ad/Res/1.0.1/b/*:stall=0");
  {
    hybrid::ALUpdateBatch batch;
    batch.AddUpdateVersions({"1.0.1"});
    batch.Start();
    ASSERT_TRUE(StepUntil([&] {
      batch.Update();
      return batch.GetUpdateCount() == 41;  // the list and 40 files
    }));
    EXPECT_FALSE(batch.IsFinished());
    batch.Cleanup();  // the application goes away: running downloads end as "Break"
    ASSERT_TRUE(batch.HasError());
    EXPECT_NE(batch.GetError()->find("Error: Break"), std::string::npos) << *batch.GetError();
  }
  ASSERT_TRUE(fs::exists(HistoryPath()));
  EXPECT_FLOAT_EQ(hybrid::ALUpdateBatch::GetUpdateHistoryProgress(), 0.4f);
  for (int i = 40; i < 100; ++i) EXPECT_FALSE(fs::exists(Local(Name(i)))) << Name(i);

  server_->ClearFaults();
  server_->ReleaseStalls();
  server_->ClearRequests();

  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.1/a/"), 0u);
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.1/b/"), 60u);
  EXPECT_EQ(Requests("/ab_ad/Res/Version/1.0.1.txt"), 1u);
  // The 40 count as finished work items with their bytes.
  EXPECT_EQ(batch.GetUpdateTotal(), 101);
  EXPECT_EQ(batch.GetUpdateCount(), 101);
  EXPECT_EQ(batch.GetTotalSize(), TotalBytes());
  EXPECT_EQ(batch.GetDownLoadLength(), TotalBytes());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ReadFile(Local(Name(i))), Content(i)) << Name(i);

  batch.Cleanup();
  EXPECT_FALSE(fs::exists(HistoryPath()));
  EXPECT_FLOAT_EQ(hybrid::ALUpdateBatch::GetUpdateHistoryProgress(), 0.0f);
}

TEST_F(BatchResume, NewHighestVersionRestartsTheHistory) {
  PublishHundred("1.0.1");
  PublishList("1.0.2", Line("new.txt", 3, 0));
  PublishFile("1.0.2", "new.txt", "new");
  // A history of an earlier update to 1.0.1 that finished ten files.
  std::string history = "1.0.1:100\n";
  for (int i = 0; i < 10; ++i) history += Name(i) + "\n";
  WriteFile(HistoryPath(), history);

  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1", "1.0.2"});
  batch.Start();
  ASSERT_TRUE(StepUntil([&] {
    batch.Update();
    return batch.IsFinished();
  }));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();
  EXPECT_EQ(batch.GetHistoryVersion(), "1.0.1");
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.1/"), 100u);
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.2/new.txt"), 1u);
  const std::string restarted = ReadFile(HistoryPath());
  EXPECT_EQ(restarted.substr(0, 10), "1.0.2:101\n");
  EXPECT_EQ(restarted.find("1.0.1:"), std::string::npos);
  batch.Cleanup();
  EXPECT_FALSE(fs::exists(HistoryPath()));
}

TEST_F(BatchResume, HistoryLineOfADeletionOnlyDropsTheDeletion) {
  PublishList("1.0.2", Line("gone.txt", 0, 2) + Line("kept.txt", 4, 1));
  PublishFile("1.0.2", "kept.txt", "kept");
  WriteFile(HistoryPath(), "1.0.2:2\ngone.txt\n");
  // Put back after the earlier run deleted it: this run leaves it alone.
  WriteFile(Local("gone.txt"), "restored");

  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.2"});
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();
  EXPECT_EQ(ReadFile(Local("gone.txt")), "restored");
  // The deletion counts as no work item: the list and kept.txt.
  EXPECT_EQ(batch.GetUpdateTotal(), 2);
  EXPECT_EQ(batch.GetTotalSize(), 4);
  EXPECT_EQ(ReadFile(HistoryPath()), "1.0.2:2\ngone.txt\nkept.txt\n");
}

TEST_F(BatchResume, HistoryLineCutShortByACrashIsFetchedAgain) {
  PublishList("1.0.1", Line("data", 1, 0) + Line("data.bak", 2, 0) + Line("other", 1, 0));
  PublishFile("1.0.1", "data", "d");
  PublishFile("1.0.1", "data.bak", "db");
  PublishFile("1.0.1", "other", "o");
  // "data.bak" was being recorded when the process died and only "data"
  // reached the disk: "data" itself never finished and is fetched.
  WriteFile(HistoryPath(), "1.0.1:3\nother\ndata");
  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.1/other"), 0u);
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.1/data"), 2u);  // "data" and "data.bak" (a prefix pattern)
  EXPECT_EQ(ReadFile(Local("data")), "d");
  EXPECT_EQ(ReadFile(Local("data.bak")), "db");
  // The piece was dropped before anything was appended after it.
  const std::string history = ReadFile(HistoryPath());
  EXPECT_EQ(history.substr(0, 14), "1.0.1:3\nother\n");
  EXPECT_NE(history.find("\ndata\n"), std::string::npos) << history;
  EXPECT_NE(history.find("\ndata.bak\n"), std::string::npos) << history;
  EXPECT_EQ(history.find("datadata"), std::string::npos) << history;
}

TEST_F(BatchResume, CleanupAfterStartBeforeTheFirstFrameKeepsTheHistory) {
  PublishHundred("1.0.1");
  std::string history = "1.0.1:100\n";
  for (int i = 0; i < 30; ++i) history += Name(i) + "\n";
  WriteFile(HistoryPath(), history);
  {
    // The application goes away in the very frame the update starts: no
    // download has run, none has ended with an error.
    hybrid::ALUpdateBatch batch;
    batch.AddUpdateVersions({"1.0.1"});
    batch.Start();
    batch.Cleanup();
    EXPECT_FALSE(batch.HasError());
  }
  ASSERT_TRUE(fs::exists(HistoryPath()));
  EXPECT_EQ(ReadFile(HistoryPath()), history);
  EXPECT_FLOAT_EQ(hybrid::ALUpdateBatch::GetUpdateHistoryProgress(), 0.3f);

  // The next run still resumes from it.
  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.1/a/f00"), 0u);  // f000..f009 were finished
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.1/"), 70u);
}

TEST_F(BatchResume, SpeedLeavesOutBytesOfEarlierRuns) {
  PublishList("1.0.1", Line("done.txt", 5000, 0) + Line("rest.txt", 3, 0));
  PublishFile("1.0.1", "rest.txt", "abc");
  WriteFile(HistoryPath(), "1.0.1:2\ndone.txt\n");
  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  EXPECT_EQ(batch.GetDownloadSpeed(), 0);  // the first call samples at once
  ASSERT_TRUE(RunBatch(batch));
  EXPECT_EQ(batch.GetDownLoadLength(), 5003);
  clock_.Advance(5.0);
  engine_->Step();
  EXPECT_EQ(batch.GetDownloadSpeed(), 3);
}

}  // namespace
