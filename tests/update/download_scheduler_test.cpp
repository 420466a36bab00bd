// The scheduler: five units at a time, the frame in which a unit starts,
// gets its first update and ends, and Cleanup() ending every running unit
// with "Break".
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download_test_support.h"
#include "hybrid/update/download/single_uwr_download_unit.h"

namespace {

using namespace download_test;
using hybrid::ALDownload;
using hybrid::DownloadBytes;

// Runs ALDownload against a local development server and checks when units start, progress and
// end, counted in calls of dl.Update(). The fixture puts seven small files into the server's tree,
// and each test calls Serve() before Url(), which needs a running server. Callbacks write into
// local maps or lists, which the tests compare with HandlingCount() and WaitingCount(). The first
// test steps the engine itself so that it can number the updates; the others go through Frame()
// and FramesUntil().
class DownloadScheduler : public DownloadFixture {
 protected:
  void SetUp() override {
    DownloadFixture::SetUp();
    for (int i = 0; i < 7; ++i) Put("f" + std::to_string(i) + ".txt", Pattern(2000 + i));
  }
};

TEST_F(DownloadScheduler, SevenUnitsFiveStartInTheFirstUpdateTheSixthWhenOneEnds) {
  Serve();
  ALDownload dl;
  int update = 0;                      // number of the current dl.Update()
  std::map<int, int> firstProgress;    // unit -> update of its first progress report
  std::map<int, int> ended;            // unit -> update that ended it
  for (int i = 0; i < 7; ++i) {
    // emplace() keeps the first value for a key, so later progress reports do not move the
    // recorded update. The index is captured by value because the loop variable is gone when the
    // callbacks run.
    dl.Download(
        Url("/f" + std::to_string(i) + ".txt"), [&, i](float) { firstProgress.emplace(i, update); },
        [&, i](const std::string&, const DownloadBytes* bytes, const std::optional<std::string>& error,
               const std::any&) {
          EXPECT_TRUE(bytes);
          EXPECT_EQ(error, std::nullopt);
          ended.emplace(i, update);
        },
        {});
  }
  std::map<int, int> started;  // unit -> update that started it
  // Copied before the first dl.Update(), while all seven units still wait in queue order, so
  // units[i] belongs to file i. The shared pointers keep ended units readable after the scheduler
  // drops them.
  std::vector<std::shared_ptr<hybrid::IDownloadUnit>> units(dl.Waiting().begin(), dl.Waiting().end());
  // A unit counts as started once its m_iRepeatCount is above 0. Polling after each dl.Update()
  // dates the start to that update.
  auto noteStarts = [&] {
    for (int i = 0; i < 7; ++i)
      if (units[i]->m_iRepeatCount > 0) started.emplace(i, update);
  };

  engine.Step();
  update = 1;
  dl.Update();
  noteStarts();
  EXPECT_EQ(dl.HandlingCount(), 5u);
  EXPECT_EQ(dl.WaitingCount(), 2u);
  EXPECT_EQ(started.size(), 5u);
  EXPECT_TRUE(firstProgress.empty());  // started units are first updated in the next frame

  // The cap of 3000 updates turns a unit that never ends into a failed assertion below instead of
  // an endless loop.
  while (ended.size() < 7 && update < 3000) {
    host::WebRequestPump::Of(engine).WaitForActivity(0.002);
    engine.Step();
    // Raised before dl.Update(), because the callbacks run inside that call and must record its
    // number.
    ++update;
    const std::size_t endedBefore = ended.size();
    dl.Update();
    noteStarts();
    // After one end, 7 - min(7, 6) leaves one unit waiting; after two, none. The min() keeps the
    // unsigned subtraction from wrapping once more than two have ended.
    EXPECT_LE(dl.HandlingCount(), 5u);
    // Units wait only while every slot is taken.
    EXPECT_EQ(dl.WaitingCount(), 7 - std::min<std::size_t>(7, 5 + ended.size()));
    if (endedBefore == 0 && !ended.empty()) {
      // The first Update() that ends a unit also starts the sixth.
      EXPECT_EQ(started.at(5), update);
    }
  }
  ASSERT_EQ(ended.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    // Strictly less, since a unit is not updated in the frame that starts it. The next check
    // allows equality: first progress and end may fall into one update.
    EXPECT_LT(started.at(i), firstProgress.at(i));
    EXPECT_LE(firstProgress.at(i), ended.at(i));
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(started.at(i), 1);
  EXPECT_GT(started.at(5), 1);
  EXPECT_EQ(dl.HandlingCount(), 0u);
}

TEST_F(DownloadScheduler, CleanupReportsBreakForRunningUnitsAndDropsQueuedOnes) {
  Put("Apk/game.apk", Pattern(100000));
  Put("lists/a.txt", "a");
  Serve().AddFault("*:delay=60");  // no answer starts while the test runs
  ALDownload dl;
  std::vector<std::string> reports;
  auto normal = [&](const char* name) {
    // The name is copied because the outer lambda's parameter is gone once it returns, while the
    // list must be shared by reference.
    return [&reports, name](const std::string&, const DownloadBytes* bytes, const std::optional<std::string>& error,
                            const std::any&) {
      reports.push_back(std::string(name) + (bytes ? " body " : " null ") + error.value_or("<null>"));
    };
  };
  auto write = [&](const char* name) {
    return [&reports, name](const std::string&, const std::optional<std::string>& error, const std::any&) {
      reports.push_back(std::string(name) + " " + error.value_or("<null>"));
    };
  };
  // The first five calls fill the five slots with one unit of each kind plus a second file
  // download; the last two stay queued. The multi download takes one slot for its two addresses.
  dl.Download(Url("/f0.txt"), nullptr, normal("memory"), {});
  dl.DownLoadEx(Url("/f1.txt"), LocalPath("f1.txt"), nullptr, write("file"), {});
  dl.Download(
      std::vector<std::string>{Url("/f2.txt"), Url("/f3.txt")}, nullptr,
      [&](const std::vector<std::string>&, const std::vector<DownloadBytes>* bytes,
          const std::optional<std::string>& failed, const std::optional<std::string>& error, const std::any&) {
        reports.push_back(std::string("multi") + (bytes ? " body " : " null ") + failed.value_or("<null>") + " " +
                          error.value_or("<null>"));
      },
      {});
  dl.DownLoadByWebRequest(Url("/Apk/game.apk"), LocalPath("game.apk"), nullptr, write("resumable"), nullptr, {});
  dl.Download(Url("/f4.txt"), LocalPath("f4.txt"), nullptr, write("file2"), {});
  dl.Download(Url("/f5.txt"), nullptr, normal("queued1"), {});
  dl.Download(Url("/f6.txt"), nullptr, normal("queued2"), {});
  for (int i = 0; i < 5; ++i) Frame(dl);
  ASSERT_EQ(dl.HandlingCount(), 5u);
  ASSERT_EQ(dl.WaitingCount(), 2u);
  ASSERT_TRUE(reports.empty());

  dl.Cleanup();
  // Compared with no frame in between, so Cleanup() must report before it returns, in the order
  // the units were queued. The multi download names its first address as the failed one.
  EXPECT_EQ(reports, (std::vector<std::string>{"memory null Break", "file Break",
                                               "multi null " + Url("/f2.txt") + " Break", "resumable Break",
                                               "file2 Break"}));
  EXPECT_EQ(dl.HandlingCount(), 0u);
  EXPECT_EQ(dl.WaitingCount(), 0u);
  // Further frames would reveal a late second report or a queued unit that starts after all.
  for (int i = 0; i < 3; ++i) Frame(dl);
  EXPECT_EQ(reports.size(), 5u);  // the queued units never report
  EXPECT_FALSE(fs::exists(LocalPath("f1.txt")));
  EXPECT_FALSE(fs::exists(LocalPath("f4.txt")));
  EXPECT_TRUE(PartFiles(Local()).empty());
  server().ReleaseStalls();
}

TEST_F(DownloadScheduler, CallbacksMayQueueMoreAndCleanUp) {
  Put("slow.txt", Pattern(10));
  Serve().AddFault("/slow.txt:delay=60");
  ALDownload dl;
  std::vector<std::string> order;
  auto note = [&order](const char* name) {
    return [&order, name](const std::string&, const DownloadBytes*, const std::optional<std::string>& e,
                          const std::any&) { order.push_back(std::string(name) + " " + e.value_or("<null>")); };
  };
  dl.Download(
      Url("/f0.txt"), nullptr,
      [&](const std::string& url, const DownloadBytes* b, const std::optional<std::string>& e, const std::any& p) {
        note("first")(url, b, e, p);
        // Queues from inside dl.Update(). The inner lambda refers only to locals of the test, not
        // to parameters of the outer callback, so it stays valid after the first unit is gone.
        dl.Download(
            Url("/f1.txt"), nullptr,
            [&](const std::string& url2, const DownloadBytes* b2, const std::optional<std::string>& e2,
                const std::any& p2) {
              note("second")(url2, b2, e2, p2);
              // Runs while the second unit is itself being ended; the expected list below shows
              // that this unit must not get an additional "Break".
              dl.Cleanup();  // ends the slow one, still running
            },
            {});
      },
      {});
  dl.Download(Url("/slow.txt"), nullptr, note("slow"), {});

  // The condition is tested before each frame, so the loop stops right after the dl.Update() that
  // ended the first unit, and the counts below describe that moment.
  ASSERT_TRUE(FramesUntil(dl, [&] { return !order.empty(); }));
  // Queued by the callback and started in the same Update().
  EXPECT_EQ(dl.WaitingCount(), 0u);
  // The slow download and the newly queued one; the first unit has already given up its slot.
  EXPECT_EQ(dl.HandlingCount(), 2u);
  ASSERT_TRUE(FramesUntil(dl, [&] { return order.size() >= 3; }));
  EXPECT_EQ(order, (std::vector<std::string>{"first <null>", "second <null>", "slow Break"}));
  EXPECT_EQ(dl.HandlingCount(), 0u);
  EXPECT_EQ(dl.WaitingCount(), 0u);
  server().ReleaseStalls();
}

}  // namespace
