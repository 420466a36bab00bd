// Shared by the file-middle and brief tests: a small deployment in a fresh
// temporary folder (data with Resources/, persistent, packaged, cache), the
// layer's globals reset around every test, a capture of host console
// warnings and errors, and byte helpers for hand-written fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/core/engine.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/time/clock.h"
#include "hybrid/foundation/files/file_roots.h"
#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/tables/brief/tbl_loader_mgr.h"
#include "hybrid/tables/drama/tbl_info_e.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/file_middle/path_transforms.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "hybrid/update/paths/app_path.h"
#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/xt_app_path.h"
#include "tests/host/platform_test_support.h"

namespace fm_test {

using host::testing_support::ReadFile;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

// SetUp passes both values to DeploymentSettings, and Scramble and Unscramble below use the same
// constant. A fixture scrambled by hand therefore matches the settings the layer runs with.
inline constexpr std::uint8_t kConstant = 0x3B;
inline constexpr const char* kSuffix = "rzxt";

using Bytes = std::vector<std::uint8_t>;

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The scrambling written out independently of the layer: ~(b + c).
inline std::string Scramble(const std::string& plain) {
  std::string out = plain;
  // The sum is cut to eight bits before the complement, so high bytes wrap: 'A' (0x41) gives 0x7C
  // and then 0x83, while 0xFF gives 0x13A, cut to 0x3A, and then 0xC5.
  for (char& c : out) c = static_cast<char>(~static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) + kConstant));
  return out;
}
// Its inverse, written as the other equivalent form: complement, then
// subtract the constant.
inline std::string Unscramble(const std::string& scrambled) {
  std::string out = scrambled;
  // 0x83 turns back into 0x7C and then 0x41. A complement smaller than the constant wraps below
  // zero: 0xC5 gives 0x3A, and 0x3A - 0x3B ends as 0xFF.
  for (char& c : out) c = static_cast<char>(static_cast<std::uint8_t>(~static_cast<std::uint8_t>(c)) - kConstant);
  return out;
}

// Low byte first whatever the host's byte order: 0x01020304 gives 04 03 02 01. The braces select
// the character-list constructor, so zero bytes are kept and the length stays 4.
inline std::string Le32(std::uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

// UTF-16 LE bytes of ASCII text.
inline std::string U16(const std::string& ascii) {
  std::string out;
  // Widens byte by byte, so it holds for ASCII alone: "ID" becomes 49 00 44 00, but a multi-byte
  // UTF-8 character would turn into several wrong units. The mark is not written here; callers put
  // kBom in front.
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}
inline const std::string kBom = "\xFF\xFE";

// Host console messages of the test (console muted meanwhile).
class Messages {
 public:
  Messages() {
    host::Debug::SetConsoleEnabled(false);
    // The handler captures this object's address, so it must be removed before the object dies.
    // Messages of other types are dropped.
    token_ = host::Debug::AddHandler([this](const std::string& m, const std::string&, host::LogType t) {
      if (t == host::LogType::Warning) warnings.push_back(m);
      if (t == host::LogType::Error) errors.push_back(m);
    });
  }
  ~Messages() {
    host::Debug::RemoveHandler(token_);
    host::Debug::SetConsoleEnabled(true);
  }
  // A copy would receive no messages of its own, and its destructor would remove the same token a
  // second time.
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  // Compares the whole message; use HasWarningStartingWith when the tail varies.
  bool HasWarning(const std::string& text) const {
    for (const auto& w : warnings)
      if (w == text) return true;
    return false;
  }
  bool HasWarningStartingWith(const std::string& text) const {
    // rfind with position 0 can match at the start alone, which makes it a prefix test that does
    // not scan the rest of the message.
    for (const auto& w : warnings)
      if (w.rfind(text, 0) == 0) return true;
    return false;
  }

  std::vector<std::string> warnings;
  std::vector<std::string> errors;

 private:
  int token_ = 0;
};

// Runs before and after each fixture test, because these are process-wide globals and singletons
// that one test would otherwise hand to the next. New global state in the layer needs its reset
// here.
inline void ResetLayer() {
  hybrid::CFileMiddle::ResetForTests();
  hybrid::TCFC::_EmIssuArea = hybrid::TCFC::EMIssuArea::Null;
  hybrid::TCFC::SetAtuditMode(hybrid::TCFC::EM_AuditMode::Custom);
  hybrid::TCFC::SetChannelPlatformQuery(nullptr);
  hybrid::CTBLLoaderMgr::Destroy();
  hybrid::CTBLInfo_BaseStatic::Destroy();
  hybrid::CTBLInfoE::Destroy();
  hybrid::AppPath::ResetForTests();
  hybrid::CResPath::ResetForTests();
  hybrid::XTAppPath::ResetForTests();
  hybrid::DeploymentSettings::ResetForTests();
}

class FileMiddleFixture : public ::testing::Test {
 protected:
  // Old state goes first, then the folders are made, and then the host is pointed at them.
  // messages_ is already listening, since members are constructed before SetUp runs.
  void SetUp() override {
    host::Application::ResetForTests();
    ResetLayer();
    for (const char* d : {"data/Resources", "packaged", "persistent", "cache"})
      std::filesystem::create_directories(dir_.path() / d);
    host::AppSettings s;
    s.dataPath = dir_ / "data";
    s.streamingAssetsPath = dir_ / "packaged";
    s.persistentDataPath = dir_ / "persistent";
    s.temporaryCachePath = dir_ / "cache";
    host::Application::Configure(s);
    hybrid::LogSettings::SetLogRoot(dir_ / "cache/");
    hybrid::DeploymentSettings::Set(kConstant, kSuffix);
  }
  // The log thread is flushed while the log root still points into the temporary folder, and the
  // engine goes before the host application is reset. The folder itself is a member and outlives
  // this method.
  void TearDown() override {
    hybrid::XFileThread::Inst().Flush();
    engine_.reset();
    ResetLayer();
    hybrid::LogSettings::SetLogRoot(std::nullopt);
    // SetUp sets no file root; clearing it here covers a test that set one itself.
    hybrid::FileRoots::SetRoot(std::nullopt);
    host::Application::ResetForTests();
  }

  // An engine on this (the main) thread: resource reads go through the
  // host's resource loader while it exists.
  void StartEngine() { engine_ = std::make_unique<host::Engine>(clock_); }

  std::string Data(const std::string& rel) const { return dir_ / ("data/" + rel); }
  // Tests name resources relative to Resources/, so "config/tbl/Item.txt" lands in
  // data/Resources/config/tbl/Item.txt.
  std::string Res(const std::string& rel) const { return dir_ / ("data/Resources/" + rel); }
  std::string Local(const std::string& rel) const { return dir_ / ("persistent/ab_ad/" + rel); }
  void PutResource(const std::string& rel, const std::string& content) { WriteFile(Res(rel), content); }

  // Members are destroyed in reverse order, so clock_ has to stay declared before engine_, which
  // is built from it.
  TempDir dir_;
  host::ManualClock clock_;
  std::unique_ptr<host::Engine> engine_;
  Messages messages_;
};

}  // namespace fm_test
