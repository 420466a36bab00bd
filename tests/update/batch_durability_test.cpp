// Durability of an update batch's files: they are flushed to the device
// together, and a finished file enters the history only after that flush,
// at the latest when the batch finishes, earlier once the flush interval
// has passed while other files still arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
    hybrid::WrittenFilesSync::FlushKind kind;
  };
  GatedFlushes() {
    hybrid::WrittenFilesSync::SetFlushCallForTests([this](int, const std::string& path,
                                                          hybrid::WrittenFilesSync::FlushKind kind) {
      {
        std::lock_guard lock(mutex);
        calls.push_back(
            {path, kind == hybrid::WrittenFilesSync::FlushKind::Folder, std::this_thread::get_id(), kind});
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

TEST_F(BatchDurability, ManyFilesAreFlushedWithTheirFileSystemBeforeTheyAreRecorded) {
  // Enough files for one flush of the file system instead of one per file.
  const std::size_t count = hybrid::ALUpdateBatch::kFileSystemFlushFiles + 8;
  std::string list;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) {
    paths.push_back((i % 2 ? "odd/f" : "even/f") + std::to_string(i) + ".txt");
    list += Line(paths.back(), 1, 0);
    PublishFile("1.0.1", paths.back(), "x");
  }
  PublishList("1.0.1", list);
  clock_.SetFrameDelta(0.0);  // no interval passes: one flush when the last file is in
  auto flushes = std::make_unique<GatedFlushes>();
  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  batch.Start();
  ASSERT_TRUE(StepUntil([&] {
    batch.Update();
    return batch.GetUpdateCount() == static_cast<std::int32_t>(count) + 1 && flushes->entered > 0;
  }));
  // Every file is in place; while the flush is held none is on record and
  // the batch is not finished, so no local version can be recorded yet.
  for (int i = 0; i < 20; ++i) {
    engine_->Step();
    batch.Update();
  }
  EXPECT_FALSE(batch.IsFinished());
  EXPECT_EQ(ReadFile(HistoryPath()), "1.0.1:" + std::to_string(count) + "\n");
  for (const std::string& path : paths) EXPECT_EQ(ReadFile(Local(path)), "x") << path;

  flushes->release.set_value();
  flushes->release = std::promise<void>();
  ASSERT_TRUE(StepUntil([&] {
    batch.Update();
    return batch.IsFinished();
  }));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();
  const std::string history = ReadFile(HistoryPath());
  for (const std::string& path : paths) EXPECT_NE(history.find("\n" + path + "\n"), std::string::npos) << path;

  // One flush of the one file system, from a folder of the tree, on the
  // worker; no file or folder on its own.
  const std::vector<GatedFlushes::Call> calls = flushes->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, hybrid::WrittenFilesSync::FlushKind::FileSystem);
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
  EXPECT_TRUE(calls[0].path == Local("odd") || calls[0].path == Local("even")) << calls[0].path;
  batch.Cleanup();
  flushes.reset();
}

TEST(BatchWrittenFilesSync, FromTheGivenCountItFlushesEachFileSystemOnceAndFailsWithoutRecords) {
  host::testing_support::TempDir dir;
  const std::string root = dir.path().generic_string();
  using Kind = hybrid::WrittenFilesSync::FlushKind;
  std::mutex mutex;
  std::vector<std::pair<std::string, Kind>> calls;
  int result = 0;
  hybrid::WrittenFilesSync::SetFlushCallForTests([&](int, const std::string& path, Kind kind) {
    std::lock_guard lock(mutex);
    calls.emplace_back(path, kind);
    return result;
  });
  struct Restore {
    ~Restore() { hybrid::WrittenFilesSync::SetFlushCallForTests(nullptr); }
  } restore;
  for (const char* name : {"/one/a.txt", "/one/b.txt", "/two/c.txt"}) WriteFile(root + name, "x");

  hybrid::WrittenFilesSync files;
  files.FlushFileSystemsFrom(3);
  // Fewer than three: file by file, then the folders.
  files.Note(root + "/one/a.txt", "a");
  files.Note(root + "/two/c.txt", "c");
  files.Start();
  std::optional<hybrid::WrittenFilesSync::Result> done = files.Wait();
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->error);
  EXPECT_EQ(done->records, (std::vector<std::string>{"a", "c"}));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.second == Kind::File; }), 2);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.second == Kind::Folder; }), 2);
    calls.clear();
  }
  // Three on one file system: one flush of it.
  for (const char* name : {"/one/a.txt", "/one/b.txt", "/two/c.txt"}) files.Note(root + name, name);
  files.Start();
  done = files.Wait();
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->error);
  EXPECT_EQ(done->records.size(), 3u);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, root + "/one");
    EXPECT_EQ(calls[0].second, Kind::FileSystem);
    calls.clear();
    result = EIO;
  }
  // A failed flush of the file system records none of its files.
  for (const char* name : {"/one/a.txt", "/one/b.txt", "/two/c.txt"}) files.Note(root + name, name);
  files.Start();
  done = files.Wait();
  ASSERT_TRUE(done);
  ASSERT_TRUE(done->error);
  EXPECT_NE(done->error->find(root + "/one"), std::string::npos) << *done->error;
  EXPECT_TRUE(done->records.empty());

  // The system's own flush of the file system.
  hybrid::WrittenFilesSync::SetFlushCallForTests(nullptr);
  for (const char* name : {"/one/a.txt", "/one/b.txt", "/two/c.txt"}) files.Note(root + name);
  files.Sync();
  EXPECT_FALSE(files.Pending());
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
