// The daily log file: exact bytes, folder naming, the day chosen by the time
// of writing, the background writer's pause, drop and drain, and the
// synchronous writers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "log_test_support.h"

// The leak checker cannot see the stacks of the parent's threads in a forked
// child, so what they hold looks leaked there; it is turned off for a child
// that is about to end.
static bool g_forkedChildExiting = false;
extern "C" int __lsan_is_turned_off() { return g_forkedChildExiting ? 1 : 0; }

namespace log_test {

namespace fs = std::filesystem;
using hybrid::XFileThread;
namespace XTFile = hybrid::XTFile;

class LogFileTest : public LogFixture {};

TEST_F(LogFileTest, EntryBytesAreBomTextDashesLocalTimeAndCrLf) {
  host::WallClock::Pin(LocalTime(2024, 3, 7, 9, 5, 3, 250));
  XTFile::_Log("abc");
  XTFile::_Log("line1\nzh\u4E2D\u6587");
  EXPECT_EQ(ReadFile(DayFile("2024-3-7")),
            kBom + Utf16LE(u"abc--03/07/2024 09:05:03\r\n") + Utf16LE(u"line1\nzh\u4E2D\u6587--03/07/2024 09:05:03\r\n"));
}

TEST_F(LogFileTest, FolderNamesHaveNoZeroPaddingAndPathsAreComposedAsGiven) {
  host::WallClock::Pin(LocalTime(2025, 12, 31, 23, 0, 0));
  XTFile::_Log("x");
  EXPECT_TRUE(fs::exists(DayFile("2025-12-31")));
  EXPECT_EQ(hybrid::LogSettings::LogPath(), root_ + "/Log/");
  EXPECT_EQ(hybrid::LogSettings::GMToolLogPath(), root_ + "/Log_GMTool/");
}

TEST_F(LogFileTest, AnEmptyExistingFileGetsTheBomAndANonEmptyOneDoesNot) {
  host::WallClock::Pin(LocalTime(2024, 1, 2, 3, 4, 5));
  WriteFile(DayFile("2024-1-2"), "");
  XTFile::_Log("a");
  EXPECT_EQ(ReadFile(DayFile("2024-1-2")), kBom + Utf16LE(u"a--01/02/2024 03:04:05\r\n"));
}

TEST_F(LogFileTest, BackgroundWriterWritesQueuedLinesInOrder) {
  host::WallClock::Pin(LocalTime(2024, 3, 7, 12, 0, 0));
  for (int i = 0; i < 100; ++i) XTFile::Log("n" + std::to_string(i));
  Flush();
  std::string expected = kBom;
  for (int i = 0; i < 100; ++i)
    expected += AsciiUtf16LE("n" + std::to_string(i) + "--03/07/2024 12:00:00\r\n");
  EXPECT_EQ(ReadFile(DayFile("2024-3-7")), expected);
}

// A line queued before midnight and written after it lands in the next day's
// folder with the time of writing.
TEST_F(LogFileTest, LineQueuedBeforeMidnightAndWrittenAfterGoesToTheNextDay) {
  host::WallClock::Pin(LocalTime(2024, 2, 28, 23, 59, 59, 600));
  XFileThread writer;
  writer.Stop();
  writer.Push("late");
  host::WallClock::Advance(std::chrono::milliseconds(1000));
  writer.Resume();
  ASSERT_TRUE(writer.Flush());
  EXPECT_FALSE(fs::exists(dir_ / "Log/2024-2-28"));
  EXPECT_EQ(ReadFile(DayFile("2024-2-29")), kBom + Utf16LE(u"late--02/29/2024 00:00:00\r\n"));
}

// A worker waiting on the queue when it is stopped writes the one text it
// was waiting for and then pauses; the rest waits for Resume().
TEST_F(LogFileTest, StoppedWaitingWriterWritesOneTextThenPauses) {
  host::WallClock::Pin(LocalTime(2024, 3, 7, 12, 0, 0));
  XFileThread writer;
  writer.Push("first");
  ASSERT_TRUE(writer.Flush());  // the worker now waits for the next text
  writer.Stop();
  constexpr int kQueued = 1000;
  for (int i = 0; i < kQueued; ++i) writer.Push("p" + std::to_string(i));
  const std::string one = kBom + Utf16LE(u"first--03/07/2024 12:00:00\r\n") + Utf16LE(u"p0--03/07/2024 12:00:00\r\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ReadFile(DayFile("2024-3-7")) != one && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string written = ReadFile(DayFile("2024-3-7"));
  ASSERT_TRUE(written == one) << "written " << written.size() << " bytes, expected " << one.size();
  EXPECT_EQ(writer.GetQueueSize(), kQueued - 1);  // nothing more was taken
  writer.Resume();
  ASSERT_TRUE(writer.Flush());
  const std::string text = ReadFile(DayFile("2024-3-7"));
  EXPECT_NE(text.find(Utf16LE(u"p999--")), std::string::npos);
  EXPECT_LT(text.find(Utf16LE(u"p1--")), text.find(Utf16LE(u"p2--")));
}

TEST_F(LogFileTest, WriterDropsSilentlyWhen1024LinesWait) {
  host::WallClock::Pin(LocalTime(2024, 3, 7, 12, 0, 0));
  LogCapture warnings(host::LogType::Warning);
  XFileThread writer;
  writer.Stop();
  for (int i = 0; i < 1030; ++i) writer.Push("q" + std::to_string(i));
  EXPECT_EQ(writer.GetQueueSize(), 1024);
  EXPECT_EQ(writer.GetDropCount(), 6u);
  writer.Resume();
  ASSERT_TRUE(writer.Flush());
  std::string text = ReadFile(DayFile("2024-3-7"));
  EXPECT_NE(text.find(Utf16LE(u"q1023--")), std::string::npos);
  EXPECT_EQ(text.find(Utf16LE(u"q1024--")), std::string::npos);
  EXPECT_TRUE(warnings.messages.empty());
}

TEST_F(LogFileTest, EndedWriterLeavesLinesWaitingUntilDrained) {
  host::WallClock::Pin(LocalTime(2024, 3, 7, 12, 0, 0));
  XFileThread writer;
  writer.Push("first");
  ASSERT_TRUE(writer.Flush());
  writer.End();
  EXPECT_TRUE(writer.GetUpdateState());
  writer.Push("waits");
  EXPECT_EQ(writer.GetQueueSize(), 1);
  writer.DrainWaiting();
  EXPECT_EQ(ReadFile(DayFile("2024-3-7")),
            kBom + Utf16LE(u"first--03/07/2024 12:00:00\r\n") + Utf16LE(u"waits--03/07/2024 12:00:00\r\n"));
}

TEST_F(LogFileTest, DestroyingTheWriterWritesWhatIsStillQueued) {
  host::WallClock::Pin(LocalTime(2024, 3, 7, 12, 0, 0));
  {
    XFileThread writer;
    writer.Stop();
    writer.Push("at exit");
  }
  EXPECT_EQ(ReadFile(DayFile("2024-3-7")), kBom + Utf16LE(u"at exit--03/07/2024 12:00:00\r\n"));
}

// A forked child has no copy of the writer thread, while the copied queue
// still counts that thread as a waiter: the child writes synchronously and
// its exit neither waits for the missing thread nor loses the line.
TEST_F(LogFileTest, ForkedChildWritesSynchronouslyAndEndsCleanly) {
  host::WallClock::Pin(LocalTime(2024, 3, 7, 12, 0, 0));
  XTFile::Log("parent");
  Flush();
  EXPECT_EXIT(
      {
        XTFile::Log("child");
        g_forkedChildExiting = true;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(DayFile("2024-3-7")),
            kBom + Utf16LE(u"parent--03/07/2024 12:00:00\r\n") + Utf16LE(u"child--03/07/2024 12:00:00\r\n"));
}

TEST_F(LogFileTest, SynchronousModeWritesOnTheCallersThread) {
  host::WallClock::Pin(LocalTime(2024, 3, 7, 12, 0, 0));
  XTFile::s_bIsThread = false;
  XTFile::Log("now");
  EXPECT_EQ(ReadFile(DayFile("2024-3-7")), kBom + Utf16LE(u"now--03/07/2024 12:00:00\r\n"));
}

TEST_F(LogFileTest, ForcedLogCarriesTheCallStack) {
  XTFile::s_bIsThread = false;
  host::WallClock::Pin(LocalTime(2024, 3, 7, 12, 0, 0));
  XTFile::Log("why", true);
  std::string text = ReadFile(DayFile("2024-3-7"));
  EXPECT_EQ(text.rfind(kBom + Utf16LE(u"whyStack==>>"), 0), 0u);
}

TEST_F(LogFileTest, UnwritableFolderDropsTheEntryWithAConsoleWarning) {
  WriteFile(dir_ / "blocker", "not a folder");
  hybrid::LogSettings::SetLogRoot(dir_ / "blocker/");
  LogCapture warnings(host::LogType::Warning);
  XTFile::_Log("lost");
  ASSERT_EQ(warnings.messages.size(), 1u);
  EXPECT_EQ(warnings.messages[0], "Log Write failed");
}

TEST_F(LogFileTest, ToolLogIsWrittenAtOnceUnderItsOwnFolder) {
  host::WallClock::Pin(LocalTime(2024, 10, 1, 8, 30, 0));
  XTFile::Log_GMTool("gm");
  EXPECT_EQ(ReadFile(dir_ / "Log_GMTool/2024-10-1/Log.txt"), kBom + Utf16LE(u"gm--10/01/2024 08:30:00\r\n"));
  EXPECT_FALSE(fs::exists(dir_ / "Log"));
}

TEST_F(LogFileTest, ReportWritersAppendLinesToTheirFile) {
  using Writer = void (*)(std::string_view, std::string_view, std::string_view);
  const Writer writers[] = {&XTFile::LogFindMaterialExist, &XTFile::LogFindShaderReference,
                            &XTFile::LogFindMaterialTextureReference, &XTFile::LogFindEffectMaterialReference};
  int n = 0;
  for (Writer write : writers) {
    std::string folder = dir_ / ("reports" + std::to_string(n++) + "/deep");
    write(folder, "r.txt", "m1");
    write(folder, "r.txt", "\u6750");
    EXPECT_EQ(ReadFile(folder + "/r.txt"), kBom + Utf16LE(u"m1\r\n\u6750\r\n"));
  }
}

}  // namespace log_test
