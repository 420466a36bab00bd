// Helpers shared by the log and file tests: a fixture that points the log
// folders at a fresh temporary folder and puts every global of the log layer
// back afterwards, a pinned local clock, and the exact UTF-16 LE bytes of an
// expected text.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/time/wall_clock.h"
#include "hybrid/foundation/files/file_roots.h"
#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "tests/host/platform_test_support.h"

namespace log_test {

using host::testing_support::LogCapture;
using host::testing_support::ReadFile;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

// The instant of a local date and time.
inline host::WallClock::TimePoint LocalTime(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

// UTF-16 LE bytes of a UTF-16 text.
inline std::string Utf16LE(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

inline std::string AsciiUtf16LE(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

inline const std::string kBom = "\xFF\xFE";

// Log folders in a fresh temporary folder, the writer drained and every
// global of the log layer reset after each test.
class LogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Application::ResetForTests();
    root_ = dir_.path().generic_string() + "/";
    hybrid::LogSettings::SetLogRoot(root_);
    hybrid::FileRoots::SetRoot(root_);
    hybrid::TCK::UnRegException();
  }
  void TearDown() override {
    hybrid::XFileThread::Inst().Resume();
    hybrid::XFileThread::Inst().Flush();
    hybrid::TCK::UnRegException();
    hybrid::TCFC::m_dgOnLog = nullptr;
    hybrid::XTFile::s_bIsThread = true;
    hybrid::LogSettings::SetLogRoot(std::nullopt);
    hybrid::FileRoots::SetRoot(std::nullopt);
    host::WallClock::Unpin();
    host::Application::ResetForTests();
  }

  // The daily file of a day, as the writer names it.
  std::string DayFile(const std::string& day) const { return dir_ / ("Log/" + day + "/Log.txt"); }
  // Everything queued so far is on disk.
  void Flush() { ASSERT_TRUE(hybrid::XFileThread::Inst().Flush()); }

  TempDir dir_;
  std::string root_;
};

}  // namespace log_test
