// Small helpers shared by the platform tests: a temporary folder unique to
// the running test, and a capture of engine log messages.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/platform/log.h"

namespace host::testing_support {

// A fresh folder named after the test and the process, removed afterwards.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(::getpid());
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() / ("hybrid_" + name);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& child) const { return (path_ / child).generic_string(); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Collects engine log messages of the given type while alive; console
// output is muted meanwhile.
class LogCapture {
 public:
  explicit LogCapture(LogType type) : type_(type) {
    Debug::SetConsoleEnabled(false);
    token_ = Debug::AddHandler([this](const std::string& m, const std::string&, LogType t) {
      if (t == type_) messages.push_back(m);
    });
  }
  ~LogCapture() {
    Debug::RemoveHandler(token_);
    Debug::SetConsoleEnabled(true);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> messages;

 private:
  LogType type_;
  int token_ = 0;
};

}  // namespace host::testing_support
