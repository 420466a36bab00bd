// Durability of an update batch's files: they are flushed to the device
// together, and a finished file enters the history only after that flush,
// at the latest when the batch finishes, earlier once the flush interval
// has passed while other files still arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch_test_support.h"
#include "hybrid/update/batch/al_update_batch.h"
#include "hybrid/update/batch/written_files_sync.h"

namespace batch_durability_test {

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
  // The flush starts now and is recorded when the worker reports back.
  EXPECT_TRUE(StepUntil([&] {
    batch.Update();
    return ReadFile(HistoryPath()) == "1.0.1:2\na.txt\n";
  }, std::chrono::seconds(10)));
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

// Every flush call of the batch's worker, held at a gate until released.
struct GatedFlushes {
  struct Call {
    std::string path;
    bool folder;
    std::thread::id thread;
  };
  GatedFlushes() {
    hybrid::WrittenFilesSync::SetFlushCallForTests([this](int, const std::string& path,
                                                          hybrid::WrittenFilesSync::FlushKind kind) {
      {
        std::lock_guard lock(mutex);
        calls.push_back({path, kind == hybrid::WrittenFilesSync::FlushKind::Folder, std::this_thread::get_id()});
      }
      ++entered;
      gate.wait();
      return 0;
    });
  }
  ~GatedFlushes() {
    release.set_value();
    hybrid::WrittenFilesSync::SetFlushCallForTests(nullptr);
  }
  std::vector<Call> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }

  std::promise<void> release;
  std::shared_future<void> gate{release.get_future().share()};
  std::atomic<int> entered{0};
  std::mutex mutex;
  std::vector<Call> calls;
};

TEST_F(BatchDurability, FilesAreFlushedOnAWorkerAndRecordedWhenItReportsBack) {
  PublishList("1.0.1", Line("a.txt", 1, 0) + Line("b/b.txt", 1, 0));
  PublishFile("1.0.1", "a.txt", "a");
  PublishFile("1.0.1", "b/b.txt", "b");
  auto flushes = std::make_unique<GatedFlushes>();
  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  batch.Start();
  ASSERT_TRUE(StepUntil([&] {
    batch.Update();
    return batch.GetUpdateCount() == 3 && flushes->entered > 0;
  }));
  // The flush is held on the device: frames go on, nothing is on record.
  for (int i = 0; i < 20; ++i) {
    engine_->Step();
    batch.Update();
  }
  EXPECT_FALSE(batch.IsFinished());
  EXPECT_EQ(ReadFile(HistoryPath()), "1.0.1:2\n");

  GatedFlushes::Call first = flushes->Calls().front();
  flushes->release.set_value();
  flushes->release = std::promise<void>();  // the destructor's set_value needs a fresh promise
  ASSERT_TRUE(StepUntil([&] {
    batch.Update();
    return batch.IsFinished();
  }));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();
  const std::string history = ReadFile(HistoryPath());
  EXPECT_NE(history.find("\na.txt\n"), std::string::npos) << history;
  EXPECT_NE(history.find("\nb/b.txt\n"), std::string::npos) << history;

  // Each file's data once, then each folder once, never on the main thread.
  std::vector<std::string> files, folders;
  for (const GatedFlushes::Call& call : flushes->Calls()) {
    EXPECT_NE(call.thread, std::this_thread::get_id()) << call.path;
    (call.folder ? folders : files).push_back(call.path);
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(files, (std::vector<std::string>{Local("a.txt"), Local("b/b.txt")}));
  std::string root = Local("");
  root.pop_back();
  EXPECT_EQ(folders, (std::vector<std::string>{root, Local("b")}));
  EXPECT_FALSE(first.folder);
  batch.Cleanup();
  flushes.reset();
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

}  // namespace batch_durability_test
