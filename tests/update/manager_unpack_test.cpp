// The update manager's first-start check and unpacking: the packaged
// version against the local one, the free-space rule, the copy through the
// Java side, the progress rules, and the archive's outside input (entry
// names, links, damage, short archives, durability before the final 1).
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>

#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/update/batch/written_files_sync.h"
#include "tests/update/manager_test_support.h"

namespace manager_test {
namespace {

using hybrid::ABUpdateManager;

// Checks how a packaged or downloaded archive becomes the local tree. Most tests write an archive
// and a version file into the packaged folder, call TryUnCompression and step frames until the
// last progress value is 1 or negative; others hand an archive straight to UnCompressFileProgress.
// The progress values are the result channel: 1 means done or nothing to do, a negative value
// names the failure. The version is recorded by a separate SaveStreamVersionToLocal call, so an
// interrupted unpack is repeated at the next start.
class ManagerUnpackTest : public ManagerFixture {
 protected:
  // The packaged archive and its version file.
  void Package(const std::vector<Entry>& entries, const std::string& streamVersion) {
    MakeZip(Packaged() + "/ab_ad.zip", entries);
    // The text is "version:file count", with the archive's size in bytes as an optional third
    // piece.
    WriteStreamVersion(Packaged() + "/StreamVersion.txt", streamVersion);
  }
  std::string LocalVersion() const {
    return hybrid::CFileMiddle::ParseLocalVer(hybrid::CResPath::GetLocalPath("LocalVersion.txt"));
  }
  // Counts the copy requests that reached the simulated Java side; zero proves that the manager
  // decided before asking for a copy.
  std::size_t Copies() const { return side_->EventsOf("CopyAssets").size(); }

  // Reports are thinned out: the first is at least 0.1, each later one at least 0.2 above the one
  // before, and 1 appears just at the end. After 0.3, for example, the next may be 0.5 but not
  // 0.4. The 1e-5 allows for float rounding. A lone 1 passes too, since the loop leaves out the
  // last report.
  void ExpectProgressRules() const {
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.back(), 1.0f);
    float last = -1.0f;
    for (std::size_t i = 0; i + 1 < progress_.size(); ++i) {
      EXPECT_GE(progress_[i], i == 0 ? 0.1f : last + 0.2f - 1e-5f) << i;
      EXPECT_LT(progress_[i], 1.0f);
      last = progress_[i];
    }
  }
};

TEST_F(ManagerUnpackTest, FirstStartCopiesAndUnpacksCountingTheAnnouncedFiles) {
  const std::vector<Entry> entries = TreeEntries(350);
  Package(entries, "1.2.0:350");

  manager_->TryUnCompression(Recorder());
  ASSERT_TRUE(RunUntilEnded());
  ExpectProgressRules();
  EXPECT_EQ(manager_->UnCompressFileCount(), 350);
  // Compared before the version is saved, because LocalVersion.txt lives in the same tree and
  // would show up as an extra file.
  EXPECT_EQ(FilesBelow(Tree()), FilesOf(entries, "ab_ad/"));
  // The request names the asset, the destination and the object that receives the Java side's
  // messages.
  ASSERT_EQ(side_->EventsOf("CopyAssets"),
            (std::vector<std::vector<std::string>>{{"ab_ad.zip", Persistent() + "/ab_ad.zip", "ABUpdateManager"}}));
  // The copy of the packaged archive is gone once its files are in place.
  EXPECT_FALSE(std::filesystem::exists(Persistent() + "/ab_ad.zip"));

  // Saving writes the packaged version to the local file; parsing then loads that file into the
  // manager's field. In the other order the field would keep the old version.
  manager_->SaveStreamVersionToLocal();
  manager_->ParseLocalVersion();
  EXPECT_EQ(LocalVersion(), "1.2.0");
  EXPECT_EQ(manager_->m_szLocalResVer, "1.2.0");
  const std::string log = LogText();
  EXPECT_NE(log.find("拷贝ZIP完成，耗时: "), std::string::npos);
  EXPECT_NE(log.find("解压:ab_ad/dir0  耗时:"), std::string::npos);
}

TEST_F(ManagerUnpackTest, TheOldTreeIsReplacedAndTheArchiveSizeComesFromTheThirdPiece) {
  // A file that the new archive does not hold. It would appear in the comparison below if the old
  // tree were merely written over.
  WriteFile(Tree() + "/stale/old.bytes", "old");
  const std::vector<Entry> entries = TreeEntries(20);
  // The archive is written once ahead of Package, because its size has to be known before the
  // version text can be built.
  MakeZip(Packaged() + "/ab_ad.zip", entries);
  Package(entries, "1.0.1:20:" + std::to_string(fs::file_size(dir_ / "packaged/ab_ad.zip")));
  manager_->TryUnCompression(Recorder());
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_EQ(progress_.back(), 1.0f);
  EXPECT_EQ(FilesBelow(Tree()), FilesOf(entries, "ab_ad/"));
  EXPECT_EQ(manager_->ZipFileLength(), static_cast<std::int64_t>(fs::file_size(dir_ / "packaged/ab_ad.zip")));
}

TEST_F(ManagerUnpackTest, NothingIsCopiedWhenThePackagedVersionIsNotNewer) {
  struct Case {
    const char* local;
    const char* packaged;
    const char* localAfter;
  };
  // The first case has equal versions, the second a local version that updates have already moved
  // past the package.
  for (const Case c : {Case{"1.2.0", "1.2.0", "1.2.0"}, Case{"1.3.0", "1.2.0", "1.3.0"}}) {
    SCOPED_TRACE(c.local);
    progress_.clear();
    hybrid::CFileMiddle::SaveLocalVer(hybrid::CResPath::GetLocalPath("LocalVersion.txt"), c.local);
    Package(TreeEntries(3), std::string(c.packaged) + ":3");
    manager_->TryUnCompression(Recorder());
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(progress_, std::vector<float>{1.0f});
    EXPECT_EQ(Copies(), 0u);
    // Saving must not lower a newer local version: 1.3.0 stays although the package says 1.2.0.
    manager_->SaveStreamVersionToLocal();
    EXPECT_EQ(LocalVersion(), c.localAfter);
  }
}

TEST_F(ManagerUnpackTest, AMissingOrUnreadableVersionFileIsNothingToUnpack) {
  LogCapture errors(host::LogType::Error);
  manager_->TryUnCompression(Recorder());
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_EQ(progress_, std::vector<float>{1.0f});

  progress_.clear();
  // The version part is readable, but the file count is not a number, so the whole text counts as
  // unusable.
  WriteStreamVersion(Packaged() + "/StreamVersion.txt", "1.2.0:many");
  manager_->TryUnCompression(Recorder());
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_EQ(progress_, std::vector<float>{1.0f});
  EXPECT_EQ(Copies(), 0u);
  // With no usable packaged version, saving leaves the local version at 0.0.0.
  manager_->SaveStreamVersionToLocal();
  EXPECT_EQ(LocalVersion(), "0.0.0");
}

TEST_F(ManagerUnpackTest, TooLittleFreeStorageReportsMinusThreeWithoutCopying) {
  LogCapture errors(host::LogType::Error);
  // The platform reports 100000000 KiB free: an archive of more than half
  // of that does not fit twice.
  Package(TreeEntries(3), "1.2.0:3:" + std::to_string(std::int64_t{100000001} * 512 + 1024));
  manager_->TryUnCompression(Recorder());
  ASSERT_TRUE(RunUntilEnded());
  // The announced size is 100000001 * 512 + 1024 = 51200001536 bytes. Twice that is 102400003072,
  // which is 3072 bytes more than the 102400000000 that are free.
  EXPECT_EQ(progress_, std::vector<float>{ABUpdateManager::kProgressNoSpace});
  EXPECT_EQ(Copies(), 0u);

  // Exactly twice the archive fits.
  progress_.clear();
  // 50000000 * 1024 = 51200000000 bytes, and twice that equals the free space to the byte, so the
  // limit itself is allowed. The real archive is tiny; the rule works on the announced size.
  Package(TreeEntries(3), "1.2.0:3:" + std::to_string(std::int64_t{50000000} * 1024));
  manager_->TryUnCompression(Recorder());
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_EQ(progress_.back(), 1.0f);
}

TEST_F(ManagerUnpackTest, AFailedCopyOnTheJavaSideIsAnUnpackFailureInsteadOfAWait) {
  LogCapture errors(host::LogType::Error);
  WriteStreamVersion(Packaged() + "/StreamVersion.txt", "1.2.0:3");  // no archive in the package
  manager_->TryUnCompression(Recorder());
  ASSERT_TRUE(RunUntilEnded());
  ASSERT_EQ(progress_, std::vector<float>{ABUpdateManager::kProgressCopyFailed});
  // At the Java side's answer, not at the end of the stall time.
  EXPECT_LT(engine_->time().realtimeSinceStartup, 5.0);
  // The copy failure lies strictly between -5 and -1, so callers that test for that range
  // recognise it.
  EXPECT_GT(progress_.back(), -5.0f);
  EXPECT_LT(progress_.back(), -1.0f);
  // One request and no second try: the failure goes to the caller at once.
  EXPECT_EQ(Copies(), 1u);
  EXPECT_FALSE(manager_->IsUnpacking());
}

TEST_F(ManagerUnpackTest, ACopyThatNeverReportsEndsAfterTheStallTime) {
  LogCapture errors(host::LogType::Error);
  Package(TreeEntries(3), "1.2.0:3");
  manager_->TryUnCompression(Recorder());
  // The copy's answers never arrive: its messages go to another object.
  ASSERT_TRUE(FramesUntil([&] { return manager_->IsUnpacking(); }));
  // The Java side addresses its messages to the object by name, so after the renaming they no
  // longer find the manager.
  manager_->gameObject()->SetName("Elsewhere");
  // The manual clock moves 1/30 second a step, so the stall time is kCopyStallSeconds * 30 frames;
  // five more leave room for the report.
  const int frames = static_cast<int>(ABUpdateManager::kCopyStallSeconds * 30) + 5;
  // Steps the engine without Frame's real wait, so the stall time passes in simulated time alone.
  for (int i = 0; i < frames && !Ended(); ++i) engine_->Step();
  ASSERT_EQ(progress_, std::vector<float>{ABUpdateManager::kProgressCopyFailed});
  bool logged = false;
  for (const auto& m : errors.messages) logged |= m.find("sent no copy progress") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(ManagerUnpackTest, UnsafeEntriesAndLinksAreRefusedAndTheRestUnpacked) {
  // Two good files surround six entries to refuse: a parent step, an absolute path, a drive
  // letter, a climb out from inside ab_ad, the same climb with backslashes, and a symbolic link.
  // The good file at the end shows that a refusal does not stop the unpack.
  std::vector<Entry> entries = {
      {"ab_ad/ok/a.bytes", "a"},
      {"../escape.bytes", "x"},
      {"/abs.bytes", "x"},
      {"C:/drive.bytes", "x"},
      {"ab_ad/../../climb.bytes", "x"},
      {"ab_ad\\..\\..\\back.bytes", "x"},
      {"ab_ad/link", "/etc/passwd", true},
      {"ab_ad/ok/b.bytes", "b"},
  };
  Package(entries, "1.2.0:8");
  LogCapture errors(host::LogType::Error);
  LogCapture warnings(host::LogType::Warning);
  manager_->TryUnCompression(Recorder());
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_EQ(progress_.back(), 1.0f);
  EXPECT_EQ(FilesBelow(Tree()), (std::map<std::string, std::string>{{"ok/a.bytes", "a"}, {"ok/b.bytes", "b"}}));
  // Entries are unpacked relative to the persistent folder, which sits directly in dir_, so one
  // step up from it would land here.
  EXPECT_FALSE(fs::exists(dir_ / "escape.bytes"));
  EXPECT_FALSE(fs::exists(dir_ / "climb.bytes"));
  EXPECT_FALSE(fs::exists(dir_ / "back.bytes"));
  EXPECT_FALSE(fs::exists("/abs.bytes"));
  // Both checks are needed: exists follows a link and is false for one with a missing target,
  // while is_symlink looks at the link itself.
  EXPECT_FALSE(fs::is_symlink(Tree() + "/link"));
  EXPECT_FALSE(fs::exists(Tree() + "/link"));
  std::size_t refused = 0;
  for (const auto& m : errors.messages) refused += m.find("Unpack: refused the entry") != std::string::npos;
  // Five names and one link.
  EXPECT_EQ(refused, 6u);
  // Two files of the eight announced: the archive's end ends the unpack.
  bool warned = false;
  for (const auto& m : warnings.messages) warned |= m.find("ended after 2 files of the 8 announced") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(ManagerUnpackTest, AShortArchiveFinishesAtItsEndWithAWarning) {
  const std::vector<Entry> entries = TreeEntries(40);
  Package(entries, "1.2.0:50");
  LogCapture warnings(host::LogType::Warning);
  manager_->TryUnCompression(Recorder());
  ASSERT_TRUE(RunUntilEnded());
  // Only 40 of the 50 announced files arrive, so the count alone would stop at 40 / 50 = 0.8. The
  // final 1 comes from reaching the archive's end.
  ExpectProgressRules();
  EXPECT_EQ(FilesBelow(Tree()), FilesOf(entries, "ab_ad/"));
  ASSERT_EQ(warnings.messages.size(), 1u);
  EXPECT_NE(warnings.messages[0].find("ended after 40 files of the 50 announced"), std::string::npos);
}

// Corrupts the archive at `path`: the CRC-32 of its first entry in both
// headers, or everything after `keep` bytes.
void BreakCrc(const std::string& path) {
  std::string bytes = ReadFile(path);
  // In a ZIP local file header the CRC-32 starts at byte 14; in a central directory header it
  // starts at byte 16. Both get the same change, so the two headers still agree and the mismatch
  // shows only against the unpacked data.
  bytes[14] = static_cast<char>(bytes[14] ^ 0x5a);
  const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 0x5a);
  WriteFile(path, bytes);
}

TEST_F(ManagerUnpackTest, ADamagedArchiveEndsWithAFailureReport) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
  };
  const std::vector<Case> cases = {
      {"truncated", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) / 2); }},
      {"crc", [](const std::string& p) { BreakCrc(p); }},
      {"flipped data",
       [](const std::string& p) {
         std::string b = ReadFile(p);
         // The first local header takes 30 bytes and its name, ab_ad/dir0/f0.bytes, another 19.
         // Bytes 60 to 89 therefore fall into the first file's compressed data and leave the
         // headers whole.
         for (std::size_t i = 60; i < 90; ++i) b[i] = static_cast<char>(b[i] ^ 0xff);
         WriteFile(p, b);
       }},
      {"not a zip", [](const std::string& p) { WriteFile(p, std::string(5000, 'z')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    progress_.clear();
    // Removes what the previous case managed to unpack, so each case starts without a tree.
    fs::remove_all(Tree());
    const std::string archive = (dir_ / "v.zip");
    MakeZip(archive, TreeEntries(30, 4000));
    c.damage(archive);
    LogCapture errors(host::LogType::Error);
    manager_->UnCompressFileProgress(archive, Recorder());
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(progress_.back(), ABUpdateManager::kProgressUnpackFailed);
    // A 1 at any point would tell the caller that the files are complete, even if a failure
    // followed it.
    EXPECT_EQ(std::count(progress_.begin(), progress_.end(), 1.0f), 0);
    ASSERT_FALSE(errors.messages.empty());
    EXPECT_NE(errors.messages.back().find("Unpack failed"), std::string::npos);
  }
}

TEST_F(ManagerUnpackTest, AVersionArchiveIsMeasuredByBytesIntoTheLocalTree) {
  std::vector<Entry> entries = {{"1.0.1.txt", "list"}, {"sub/", ""}};
  // Sizes grow from 1000 to 30000 bytes, so progress by bytes differs clearly from progress by
  // number of files.
  for (int i = 0; i < 30; ++i) entries.push_back({"sub/f" + std::to_string(i), FileContent(i, 1000 * (i + 1))});
  const std::string archive = Persistent() + "/1.0.1.zip";
  MakeZip(archive, entries);
  manager_->UnCompressFileProgress(archive, Recorder());
  ASSERT_TRUE(RunUntilEnded());
  ExpectProgressRules();
  // A version archive comes without an announced count, so the count stays 0 and must not be used
  // as a divisor.
  EXPECT_EQ(manager_->UnCompressFileCount(), 0);
  EXPECT_EQ(FilesBelow(Tree()), FilesOf(entries, ""));
}

TEST_F(ManagerUnpackTest, TheFinalOneComesOnlyWhenEveryFileAndFolderIsOnTheDevice) {
  std::mutex mutex;
  std::set<std::string> flushed;
  hybrid::WrittenFilesSync::SetFlushCallForTests([&](int, const std::string& path, hybrid::WrittenFilesSync::FlushKind) {
    // The lock covers flush calls that come from another thread than the test's.
    std::lock_guard lock(mutex);
    flushed.insert(path);
    // Zero stands for a successful flush; nothing is really flushed.
    return 0;
  });
  const std::vector<Entry> entries = TreeEntries(200);
  Package(entries, "1.2.0:200");
  std::set<std::string> flushedAtOne;
  manager_->TryUnCompression([&](float p) {
    progress_.push_back(p);
    if (p >= 1.0f) {
      std::lock_guard lock(mutex);
      // The set is copied at the moment of the 1, so a flush that came later would be missing from
      // the copy.
      flushedAtOne = flushed;
    }
  });
  ASSERT_TRUE(RunUntilEnded());
  // The hook refers to locals of this test, so it has to go before they do.
  hybrid::WrittenFilesSync::SetFlushCallForTests(nullptr);
  ASSERT_EQ(progress_.back(), 1.0f);
  for (const Entry& e : entries) EXPECT_EQ(flushedAtOne.count(Persistent() + "/" + e.name), 1u) << e.name;
  for (int d = 0; d < 7; ++d) EXPECT_EQ(flushedAtOne.count(Tree() + "/dir" + std::to_string(d)), 1u) << d;
  // Folders count as well as files: a new name is durable only once the folder holding it is
  // flushed. That includes the tree itself and its parent.
  EXPECT_EQ(flushedAtOne.count(Tree()), 1u);
  EXPECT_EQ(flushedAtOne.count(Persistent()), 1u);
}

TEST_F(ManagerUnpackTest, AnUnpackStoppedHalfwayLeavesTheOldVersionAndTheNextStartUnpacksAgain) {
  const std::vector<Entry> entries = TreeEntries(300);
  Package(entries, "1.2.0:300");
  manager_->TryUnCompression([&](float p) {
    progress_.push_back(p);
    // The process ends at the first report: the object goes with its routine.
    if (p < 1.0f && manager_ != nullptr) {
      // Destroy is called from inside the routine's own callback. Clearing manager_ marks the stop
      // for the loop below and keeps a later report from using the object.
      host::Destroy(manager_->gameObject());
      manager_ = nullptr;
    }
  });
  ASSERT_TRUE(FramesUntil([&] { return manager_ == nullptr; }));
  for (int i = 0; i < 5; ++i) Frame();
  // Five further frames brought no second report, so the routine ended with its object.
  EXPECT_EQ(progress_.size(), 1u);
  EXPECT_LT(progress_[0], 1.0f);
  EXPECT_EQ(LocalVersion(), "0.0.0");
  EXPECT_LT(FilesBelow(Tree()).size(), entries.size());

  // The next start finds the packaged version newer still and unpacks again.
  progress_.clear();
  // A new component on a new object plays the restarted process; the half-written tree stays in
  // place for it.
  manager_ = host::GameObject::Create("ABUpdateManager")->AddComponent<ABUpdateManager>();
  manager_->TryUnCompression(Recorder());
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_EQ(progress_.back(), 1.0f);
  manager_->SaveStreamVersionToLocal();
  EXPECT_EQ(LocalVersion(), "1.2.0");
  auto files = FilesBelow(Tree());
  // Saving the version has just put this file into the tree, and the archive does not hold it.
  files.erase("LocalVersion.txt");
  // Compared inside EXPECT_TRUE so that a mismatch prints the file count instead of the contents
  // of both maps.
  EXPECT_TRUE(files == FilesOf(entries, "ab_ad/")) << files.size() << " files";
}

TEST_F(ManagerUnpackTest, AFailedFlushIsAFailureAndNeverAOne) {
  hybrid::WrittenFilesSync::SetFlushCallForTests(
      [](int, const std::string&, hybrid::WrittenFilesSync::FlushKind) { return EIO; });
  LogCapture errors(host::LogType::Error);
  Package(TreeEntries(100), "1.2.0:100");
  manager_->TryUnCompression(Recorder());
  ASSERT_TRUE(RunUntilEnded());
  hybrid::WrittenFilesSync::SetFlushCallForTests(nullptr);
  EXPECT_EQ(progress_.back(), ABUpdateManager::kProgressUnpackFailed);
  EXPECT_EQ(std::count(progress_.begin(), progress_.end(), 1.0f), 0);
}

TEST_F(ManagerUnpackTest, AnExistingLinkInTheTreeIsReplacedNotWrittenThrough) {
  const std::string outside = dir_ / "outside.txt";
  WriteFile(outside, "keep");
  fs::create_directories(Tree());
  // If the unpack opened the existing name for writing, it would follow this link and overwrite
  // outside.txt, which lies outside the tree.
  fs::create_symlink(outside, Tree() + "/x.bytes");
  const std::string archive = dir_ / "v.zip";
  MakeZip(archive, {{"x.bytes", "new"}});
  manager_->UnCompressFileProgress(archive, Recorder());
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_EQ(progress_.back(), 1.0f);
  // The target keeps its text, and the name in the tree is now a regular file with the archive's
  // content.
  EXPECT_EQ(ReadFile(outside), "keep");
  EXPECT_FALSE(fs::is_symlink(Tree() + "/x.bytes"));
  EXPECT_EQ(ReadFile(Tree() + "/x.bytes"), "new");
}

}  // namespace
}  // namespace manager_test
