// A file-by-file update batch against the development server: the merged
// plan is fetched once per file, deletions are applied, refused paths are
// neither fetched nor deleted, and failures leave finished work in place.
#include <gtest/gtest.h>

#include <string>

#include "batch_test_support.h"
#include "hybrid/update/batch/al_update_batch.h"

namespace {

using batch_test::ReadFile;
using batch_test::UpdateFixture;
using batch_test::WriteFile;
namespace fs = std::filesystem;

class BatchFiles : public UpdateFixture {};

TEST_F(BatchFiles, MergedPlanFetchesEachFileOnceFromItsNewestVersion) {
  // a: added in 1.0.1, deleted in 1.0.2. b: modified in 1.0.1 and 1.0.3.
  // c: deleted in 1.0.2 (it exists locally). d: added in 1.0.2.
  PublishList("1.0.1", Line("a.txt", 5, 0) + Line("sub/b.txt", 6, 1));
  PublishList("1.0.2", Line("a.txt", 0, 2) + Line("c.txt", 0, 2) + Line("d/d.txt", 7, 0));
  PublishList("1.0.3", Line("sub/b.txt", 8, 1));
  PublishFile("1.0.1", "a.txt", "a-101");
  PublishFile("1.0.1", "sub/b.txt", "b-101!");
  PublishFile("1.0.2", "d/d.txt", "d-102!!");
  PublishFile("1.0.3", "sub/b.txt", "b-103!!!");
  WriteFile(Local("c.txt"), "old c");

  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1", "1.0.2", "1.0.3"});
  EXPECT_EQ(batch.GetMaxVersion(), "1.0.3");
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();

  // Each version's list once, and its digest list (none here: unchecked).
  EXPECT_EQ(Requests("/ab_ad/Res/Version/*.txt"), 3u);
  EXPECT_EQ(Requests("/ab_ad/Res/Version/*.sha256"), 3u);
  EXPECT_EQ(Requests("*/a.txt"), 0u);
  EXPECT_EQ(Requests("*/b.txt"), 1u);
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.3/sub/b.txt"), 1u);
  EXPECT_EQ(ReadFile(Local("sub/b.txt")), "b-103!!!");
  EXPECT_EQ(ReadFile(Local("d/d.txt")), "d-102!!");
  EXPECT_FALSE(fs::exists(Local("a.txt")));
  EXPECT_FALSE(fs::exists(Local("c.txt")));

  // The list plus two files; c's deletion is no work item.
  EXPECT_EQ(batch.GetUpdateTotal(), 3);
  EXPECT_EQ(batch.GetUpdateCount(), 3);
  EXPECT_EQ(batch.GetTotalSize(), 15);
  EXPECT_EQ(batch.GetDownLoadLength(), 15);
  EXPECT_FLOAT_EQ(batch.GetProgress(), 1.0f);
  EXPECT_TRUE(batch.GetLastDownLoadFile() == "b.txt" || batch.GetLastDownLoadFile() == "d.txt");

  // Header: highest version and plan entries (b, c, d), then every entry.
  const std::string history = ReadFile(HistoryPath());
  EXPECT_EQ(history.substr(0, 8), "1.0.3:3\n");
  for (const char* entry : {"\nsub/b.txt\n", "\nc.txt\n", "\nd/d.txt\n"})
    EXPECT_NE(history.find(entry), std::string::npos) << history;

  batch.Cleanup();
  EXPECT_FALSE(fs::exists(HistoryPath()));
  EXPECT_EQ(batch.GetUpdateTotal(), 0);
  EXPECT_TRUE(batch.GetPlan().Empty());
}

TEST_F(BatchFiles, RefusedPathIsNeitherFetchedNorDeleted) {
  // Outside the local resource tree, beside it in the persistent folder.
  const std::string victim = root_ + "/persistent/victim.txt";
  WriteFile(victim, "keep me");
  PublishList("1.0.1", Line("../victim.txt", 0, 2) + Line("../escape.txt", 4, 0) + Line("ok.txt", 2, 0) +
                           Line("/abs.txt", 3, 0));
  PublishFile("1.0.1", "ok.txt", "ok");
  WriteFile(ServerRoot() + "/ab_ad/Res/escape.txt", "evil");

  host::testing_support::LogCapture warnings(host::LogType::Warning);
  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  ASSERT_TRUE(RunBatch(batch));
  EXPECT_FALSE(batch.HasError());

  EXPECT_EQ(ReadFile(victim), "keep me");
  EXPECT_FALSE(fs::exists(root_ + "/persistent/escape.txt"));
  EXPECT_EQ(Requests("*escape*"), 0u);
  EXPECT_EQ(Requests("*abs.txt"), 0u);
  EXPECT_EQ(ReadFile(Local("ok.txt")), "ok");
  EXPECT_EQ(batch.GetPlan().Count(), 1u);
  ASSERT_EQ(warnings.messages.size(), 3u);
  EXPECT_NE(warnings.messages[0].find("../victim.txt"), std::string::npos) << warnings.messages[0];
}

TEST_F(BatchFiles, FailedFileKeepsFinishedFilesAndTheHistory) {
  PublishList("1.0.1", Line("one.txt", 3, 0) + Line("missing.txt", 3, 0));
  PublishFile("1.0.1", "one.txt", "one");

  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  batch.Start();
  // The batch counts as finished at the first error; the other file may
  // still be under way, so drive until both downloads have ended.
  ASSERT_TRUE(StepUntil([&] {
    batch.Update();
    return batch.HasError() && batch.GetDownload().HandlingCount() == 0 && batch.GetDownload().WaitingCount() == 0;
  }));
  EXPECT_TRUE(batch.IsFinished());
  const std::string url = hybrid::CResPath::GetResources_RemoteUrl("1.0.1/missing.txt");
  EXPECT_EQ(*batch.GetError(), "Url : " + url + " \n Error: HTTP/1.1 404 Not Found");
  // Five requests in all for the failing file.
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.1/missing.txt"), 5u);
  EXPECT_EQ(ReadFile(Local("one.txt")), "one");
  EXPECT_FALSE(fs::exists(Local("missing.txt")));

  batch.Cleanup();
  EXPECT_EQ(ReadFile(HistoryPath()), "1.0.1:2\none.txt\n");
}

TEST_F(BatchFiles, FailedListStopsBeforeAnyFile) {
  PublishList("1.0.1", Line("one.txt", 3, 0));
  PublishFile("1.0.1", "one.txt", "one");

  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1", "1.0.2"});
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_TRUE(batch.HasError());
  EXPECT_EQ(*batch.GetError(), "Url : " + hybrid::CResPath::GetUpdateList_RemoteUrl("1.0.2") +
                                   " \n Error: HTTP/1.1 404 Not Found");
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.1/"), 0u);
  EXPECT_FALSE(fs::exists(Local("one.txt")));
  batch.Cleanup();
  EXPECT_FALSE(fs::exists(HistoryPath()));
}

TEST_F(BatchFiles, ListsDecodedByByteOrderMarkWithWindowsLineEnds) {
  PublishList("1.0.1", "\xEF\xBB\xBF" "w.txt\t1\t0\r\n\r\n");
  PublishFile("1.0.1", "w.txt", "w");
  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();
  EXPECT_EQ(ReadFile(Local("w.txt")), "w");
}

}  // namespace
