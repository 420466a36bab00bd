// The log levels, the listener, the main-thread test and the engine log
// capture: what reaches the file and what reaches the host console.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/platform/app_settings.h"
#include "log_test_support.h"

namespace log_test {

namespace fs = std::filesystem;
namespace TCFC = hybrid::TCFC;
namespace TCK = hybrid::TCK;

// One call of the console handler, without its stack trace.
struct Seen {
  host::LogType type;
  std::string message;
};

// Adds to the log fixture a pinned clock, a muted console and a handler that records what reaches
// the host console, so a test can compare the daily file with the console.
class LogLevelsTest : public LogFixture {
 protected:
  void SetUp() override {
    LogFixture::SetUp();
    // The pinned time decides both the day folder and the time tail that Entries() looks for, so
    // those three places have to change together.
    host::WallClock::Pin(LocalTime(2024, 3, 7, 10, 0, 0));
    host::Debug::SetConsoleEnabled(false);
    token_ = host::Debug::AddHandler(
        [this](const std::string& m, const std::string&, host::LogType t) { console_.push_back({t, m}); });
  }
  void TearDown() override {
    // The handler holds this fixture's address and appends to its member, so it must be gone
    // before the fixture is destroyed.
    host::Debug::RemoveHandler(token_);
    host::Debug::SetConsoleEnabled(true);
    LogFixture::TearDown();
  }

  void SetDevelopmentBuild(bool on) {
    // Configure takes a complete settings object, so the data folder is given along with the flag.
    host::AppSettings s;
    s.dataPath = dir_ / "data";
    s.developmentBuild = on;
    host::Application::Configure(s);
  }

  // The entries of today's file without their "--<time>\r\n" tails.
  std::vector<std::string> Entries() {
    // Lines are written by the writer thread, so the queue has to be drained before the file can
    // be compared.
    Flush();
    std::string bytes = ReadFile(DayFile("2024-3-7"));
    std::vector<std::string> out;
    // Nothing written means no byte order mark either, and the check below would fail on an empty
    // text.
    if (bytes.empty()) return out;
    EXPECT_EQ(bytes.substr(0, 2), kBom);
    std::string text;  // ASCII texts only in these tests
    // Starts behind the two mark bytes and takes the low byte of each UTF-16 unit, which is the
    // whole character for ASCII.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(bytes[i]);
    // Entries are split at the complete tail and not at line breaks, because a captured trace can
    // hold line breaks of its own.
    const std::string tail = "--03/07/2024 10:00:00\r\n";
    std::size_t start = 0;
    for (std::size_t at = text.find(tail); at != std::string::npos; at = text.find(tail, start)) {
      out.push_back(text.substr(start, at - start));
      start = at + tail.size();
    }
    // Bytes left behind the last tail would be an incomplete entry or one with another time, which
    // must not pass unnoticed.
    EXPECT_EQ(start, text.size());
    return out;
  }

  int token_ = 0;
  std::vector<Seen> console_;
};

TEST_F(LogLevelsTest, LogWritesTheTextAndCallsTheListenerOnTheCallersThread) {
  std::vector<std::string> heard;
  std::thread::id listenerThread;
  // The listener gets the finished text, level prefix included. The fixture's TearDown sets it
  // back to null, so it does not carry over into the next test.
  TCFC::m_dgOnLog = [&](const std::string& s) {
    heard.push_back(s);
    listenerThread = std::this_thread::get_id();
  };
  TCFC::LOG("plain");
  TCFC::TINFO("info");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"plain", "[INFO]info"}));
  EXPECT_EQ(heard, (std::vector<std::string>{"plain", "[INFO]info"}));
  EXPECT_EQ(listenerThread, std::this_thread::get_id());
  EXPECT_TRUE(console_.empty());
}

TEST_F(LogLevelsTest, DebugIsSilentOutsideDevelopmentBuilds) {
  SetDevelopmentBuild(false);
  TCFC::TDEBUG("hidden");
  TCFC::TDEBUG(42);
  TCK::TDEBUG("hidden too");
  EXPECT_TRUE(Entries().empty());
  // A suppressed line must not even create the day's file, which an empty list of entries alone
  // would not prove.
  EXPECT_FALSE(fs::exists(DayFile("2024-3-7")));

  SetDevelopmentBuild(true);
  TCFC::TDEBUG("shown");
  // The overloads turn values into text themselves: 1.5f is written as 1.5, and true as a
  // capitalised True.
  TCFC::TDEBUG(42);
  TCFC::TDEBUG(1.5f);
  TCFC::TDEBUG(true);
  TCK::TDEBUG("also");
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"[DEBUG]shown", "[DEBUG]42", "[DEBUG]1.5", "[DEBUG]True", "[DEBUG]also"}));
  EXPECT_TRUE(console_.empty());
}

TEST_F(LogLevelsTest, WarningIsWrittenOnceAndWarnsOnceEvenWithTheCapture) {
  // A warning goes to the file directly and to the console as well. The capture sees that console
  // message and has to pass over it, or the file would hold the line twice.
  TCK::RegException();
  TCFC::TWARNING("careful");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"[WARNING]careful"}));
  ASSERT_EQ(console_.size(), 1u);
  EXPECT_EQ(console_[0].type, host::LogType::Warning);
  EXPECT_EQ(console_[0].message, "careful");
}

TEST_F(LogLevelsTest, ErrorReachesOnlyTheConsoleBeforeTheCaptureAndTheFileAfter) {
  // An error is only sent to the console. Its line in the file comes from the capture, so before
  // RegException the file stays empty.
  TCFC::TERRO("before");
  ASSERT_EQ(console_.size(), 1u);
  EXPECT_EQ(console_[0].type, host::LogType::Error);
  EXPECT_EQ(console_[0].message, "before");
  EXPECT_TRUE(Entries().empty());

  TCK::RegException();
  EXPECT_TRUE(TCK::bReged);
  TCFC::TERRO("after");
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  // Only the start is compared, since the trace that follows depends on the call stack. The size
  // check after it makes sure that there is some trace.
  EXPECT_EQ(entries[0].rfind("[ERRO][Error]:after Trace:", 0), 0u) << entries[0];
  EXPECT_GT(entries[0].size(), std::string("[ERRO][Error]:after Trace:").size());
  EXPECT_EQ(console_.size(), 2u);
}

TEST_F(LogLevelsTest, CaptureIsInstalledOnceHowOftenItIsRegistered) {
  TCK::RegException();
  // If the second call installed another handler, the one error below would be written twice.
  TCK::RegException();
  TCFC::TERRO("once");
  EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(LogLevelsTest, CaptureNamesAssertsAndExceptionsAndIgnoresPlainMessages) {
  TCK::RegException();
  host::Debug::LogAssertion("asserted");
  // For an exception the type name is put before its message, hence "std::runtime_error: boom" in
  // the entry.
  host::Debug::LogException(std::runtime_error("boom"));
  host::Debug::Log("plain console line");
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].rfind("[ERRO][Assert]:asserted Trace:", 0), 0u) << entries[0];
  EXPECT_EQ(entries[1].rfind("[ERRO][Exception]:std::runtime_error: boom Trace:", 0), 0u) << entries[1];
}

TEST_F(LogLevelsTest, CaptureFormatsTheGivenTrace) {
  TCK::RegException();
  // Calling the handler directly with a fixed trace lets the whole entry be compared, including
  // the line break inside the trace.
  TCK::ProcessException("cond", "at A\nat B", host::LogType::Error);
  TCK::ProcessException("ignored", "", host::LogType::Warning);
  TCK::ProcessException("ignored", "", host::LogType::Log);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"[ERRO][Error]:cond Trace:at A\nat B"}));
}

TEST_F(LogLevelsTest, CheckedErrorCarriesTheSourceLocation) {
  TCK::TERRO("bad state", "Plugins/Hybrid/Base/XTFile", 12, "ReadFileBin");
  ASSERT_EQ(console_.size(), 1u);
  EXPECT_EQ(console_[0].message, "bad state,Plugins/Hybrid/Base/XTFile,12,ReadFileBin");

  // Has to stay directly above the TERRO call, whose own line number is expected in the message.
  const int line = __LINE__ + 1;
  TCK::TERRO("here");
  ASSERT_EQ(console_.size(), 2u);
  // TestBody is the method into which the gtest macro puts this code. The path is the file name as
  // the build passes it to the compiler, so it depends on the build running with paths relative to
  // the source root.
  EXPECT_EQ(console_[1].message, "here,tests/foundation/log_levels_test.cpp," + std::to_string(line) + ",TestBody");
}

TEST_F(LogLevelsTest, UnregisteringRemovesTheCapture) {
  TCK::RegException();
  TCK::UnRegException();
  EXPECT_FALSE(TCK::bReged);
  // The error still goes to the console, but with the capture removed nothing carries it on to the
  // file.
  TCFC::TERRO("console only");
  EXPECT_TRUE(Entries().empty());
}

TEST_F(LogLevelsTest, MainThreadIsTheThreadOfStaticInitialisation) {
  EXPECT_TRUE(TCFC::_IsMainThread());
  EXPECT_EQ(TCFC::_idMainThread(), std::this_thread::get_id());
  // Starts as true so that the check passes only if the worker really stored false. The join comes
  // before the read, so the worker's write is visible.
  bool onWorker = true;
  std::thread([&] { onWorker = TCFC::_IsMainThread(); }).join();
  EXPECT_FALSE(onWorker);
}

TEST_F(LogLevelsTest, LogRootFollowsTheHostCacheFolderUnlessSet) {
  // Removes the root that the fixture had set, so that the paths are formed from the host's cache
  // folder again.
  hybrid::LogSettings::SetLogRoot(std::nullopt);
  SetDevelopmentBuild(false);
  std::string cache = host::Application::temporaryCachePath();
  // The double slash belongs to the expected text; the paths are compared as strings and not
  // normalised.
  EXPECT_EQ(hybrid::LogSettings::LogPath(), cache + "//Log/");
  EXPECT_EQ(hybrid::LogSettings::GMToolLogPath(), cache + "//Log_GMTool/");
}

}  // namespace log_test
