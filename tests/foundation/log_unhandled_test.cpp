// Unhandled exceptions: the terminate handler writes the exception type and
// the frames it was thrown through to the daily file, after the lines already
// queued, before the process ends.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "log_test_support.h"

namespace log_test {

namespace TCK = hybrid::TCK;

namespace {

class GameFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[gnu::noinline]] void ThrowingHelper() { throw GameFault("lost"); }

[[gnu::noinline]] void EscapesToTerminate() {
  ThrowingHelper();
  asm volatile("");  // keeps this frame on the stack (no tail call)
}

// The text of a UTF-16 LE file with only ASCII and line breaks in it.
std::string AsciiOf(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(bytes[i]);
  return text;
}

}  // namespace

class LogUnhandledTest : public LogFixture {};

TEST_F(LogUnhandledTest, ExceptionTextNamesTheTypeAndTheThrowingFrames) {
  std::string text;
  try {
    ThrowingHelper();
  } catch (...) {
    text = TCK::ExceptionLogText(std::current_exception());
  }
  // Caught and unwound: the frames are those of the caller, still typed.
  EXPECT_EQ(text.rfind("[ERRO][log_test::(anonymous namespace)::GameFault]:", 0), 0u) << text;
  EXPECT_NE(text.find("TestBody() (at "), std::string::npos) << text;
}

TEST_F(LogUnhandledTest, UncaughtExceptionIsWrittenBeforeTheProcessEnds) {
  host::WallClock::Pin(LocalTime(2024, 3, 7, 11, 0, 0));
  // No other thread may run while the death test forks.
  hybrid::XFileThread::Inst().Flush();
  hybrid::XFileThread::Inst().End();
  EXPECT_DEATH(
      {
        host::Debug::SetConsoleEnabled(false);
        TCK::RegException();
        hybrid::TCFC::LOG("queued first");
        // Nothing catches on a thread of its own, so the exception reaches
        // std::terminate with the stack it was thrown through intact.
        std::thread(&EscapesToTerminate).join();
      },
      "terminate called after throwing");
  hybrid::XFileThread::Inst().Begin();

  std::string text = AsciiOf(ReadFile(DayFile("2024-3-7")));
  const std::string first = "queued first--03/07/2024 11:00:00\r\n";
  ASSERT_EQ(text.rfind(first, 0), 0u) << text;
  std::string error = text.substr(first.size());
  EXPECT_EQ(error.rfind("[ERRO][log_test::(anonymous namespace)::GameFault]:", 0), 0u) << error;
  // The innermost frame is the throwing function, with its source file.
  std::size_t helper = error.find("ThrowingHelper() (at ");
  ASSERT_NE(helper, std::string::npos) << error;
  EXPECT_EQ(error.find("::GameFault]:") + 13, error.find("log_test::(anonymous namespace).ThrowingHelper()"))
      << error;
  EXPECT_NE(error.find("log_unhandled_test.cpp:", helper), std::string::npos) << error;
  EXPECT_LT(helper, error.find("EscapesToTerminate() (at "));
  EXPECT_EQ(error.substr(error.size() - 23), "--03/07/2024 11:00:00\r\n");
}

}  // namespace log_test
