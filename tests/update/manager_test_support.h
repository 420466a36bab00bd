// A small deployment for the update manager tests: the four folders in a
// fresh temporary folder, an engine on a manual clock with the manager on an
// object named "ABUpdateManager", the desktop's simulated Java side, log
// lines written synchronously, ZIP archives made with libzip, and the
// progress reports of the manager's unpacking.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/net/web_request_pump.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/java/java_runtime.h"
#include "host/platform/java/simulated_java_side.h"
#include "host/time/clock.h"
#include "hybrid/channel/sdk/native_tools_split.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/update/manager/ab_update_manager.h"
#include "hybrid/update/paths/app_path.h"
#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/xt_app_path.h"
#include "tests/host/platform_test_support.h"

namespace manager_test {

namespace fs = std::filesystem;
using host::testing_support::LogCapture;
using host::testing_support::ReadFile;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

// One archive entry: a file (content), a folder (name ending in "/") or a
// symbolic link (link set: content is the link's target).
struct Entry {
  std::string name;
  std::string content;
  bool link = false;
};

// Writes the entries, in order, into a ZIP archive at `path` (deflated).
inline void MakeZip(const std::string& path, const std::vector<Entry>& entries) {
  fs::create_directories(fs::path(path).parent_path());
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const Entry& e : entries) {
    zip_int64_t index;
    if (!e.name.empty() && e.name.back() == '/') {
      index = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
      index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    ASSERT_GE(index, 0) << e.name;
    if (e.link)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// Content of file i that shows a shifted or mixed-up file.
inline std::string FileContent(int i, std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t k = 0; k < size; ++k) s[k] = static_cast<char>((k * 31 + i * 7 + (k >> 9)) & 0xff);
  return s;
}

// `count` files spread over a few folders below "ab_ad/".
inline std::vector<Entry> TreeEntries(int count, std::size_t size = 700) {
  std::vector<Entry> entries;
  for (int i = 0; i < count; ++i)
    entries.push_back({"ab_ad/dir" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bytes",
                       FileContent(i, size + static_cast<std::size_t>(i % 13))});
  return entries;
}

// StreamVersion.txt as the packaging writes it: UTF-16 LE with its mark.
inline void WriteStreamVersion(const std::string& path, const std::string& text) {
  const hybrid::Bytes bytes = hybrid::EncodeText(text, hybrid::TextEncoding::Utf16LE, true);
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

class ManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    host::AppSettings settings;
    settings.dataPath = dir_ / "data";
    settings.streamingAssetsPath = dir_ / "packaged";
    settings.persistentDataPath = dir_ / "persistent";
    settings.temporaryCachePath = dir_ / "cache";
    settings.identifier = "com.tarvolin.skarnet";
    settings.developmentBuild = true;
    for (const char* d : {"data", "packaged", "persistent", "cache"}) fs::create_directories(dir_.path() / d);
    host::Application::Configure(settings);
    hybrid::LogSettings::SetLogRoot(dir_.path().generic_string() + "/cache/");
    hybrid::XTFile::s_bIsThread = false;
    engine_ = std::make_unique<host::Engine>(clock_);
    side_ = std::make_unique<host::SimulatedJavaSide>();
    manager_ = host::GameObject::Create("ABUpdateManager")->AddComponent<hybrid::ABUpdateManager>();
  }

  void TearDown() override {
    engine_.reset();
    side_.reset();
    hybrid::XTFile::s_bIsThread = true;
    hybrid::LogSettings::SetLogRoot(std::nullopt);
    ResetAll();
  }

  static void ResetAll() {
    hybrid::NativeToolsSplit::ResetForTests();
    host::JavaRuntime::ResetForTests();
    host::Application::ResetForTests();
    hybrid::AppPath::ResetForTests();
    hybrid::CResPath::ResetForTests();
    hybrid::XTAppPath::ResetForTests();
  }

  std::string Packaged() const { return host::Application::streamingAssetsPath(); }
  std::string Persistent() const { return host::Application::persistentDataPath(); }
  std::string Tree() const { return Persistent() + "/ab_ad"; }

  // One frame, then a short real wait for the network and the Java side.
  void Frame() {
    engine_->Step();
    host::WebRequestPump::Of(*engine_).WaitForActivity(0.001);
  }
  bool FramesUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Frame();
    }
    return true;
  }

  // A progress callback recording every report.
  hybrid::OnDownload_Progress Recorder() {
    return [this](float p) { progress_.push_back(p); };
  }
  bool Ended() const { return !progress_.empty() && (progress_.back() >= 1.0f || progress_.back() < 0.0f); }
  bool RunUntilEnded() { return FramesUntil([&] { return Ended(); }); }

  // Everything the daily log files hold so far, as text.
  std::string LogText() const {
    std::string all;
    const fs::path root = dir_.path() / "cache";
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file() && e.path().filename() == "Log.txt")
        all += hybrid::DecodeTextWithByteOrderMark(hybrid::AsBytes(ReadFile(e.path().string())));
    return all;
  }

  // Files below `folder`, by path relative to it, with their contents.
  static std::map<std::string, std::string> FilesBelow(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file() || e.is_symlink())
        files[fs::relative(e.path(), folder).generic_string()] = e.is_symlink() ? "<link>" : ReadFile(e.path());
    return files;
  }
  static std::map<std::string, std::string> FilesOf(const std::vector<Entry>& entries, const std::string& prefix) {
    std::map<std::string, std::string> files;
    for (const Entry& e : entries)
      if (e.name.rfind(prefix, 0) == 0 && e.name.back() != '/' && !e.link) files[e.name.substr(prefix.size())] = e.content;
    return files;
  }

  TempDir dir_;
  host::ManualClock clock_{1.0 / 30.0};
  std::unique_ptr<host::Engine> engine_;
  std::unique_ptr<host::SimulatedJavaSide> side_;
  hybrid::ABUpdateManager* manager_ = nullptr;
  std::vector<float> progress_;
};

}  // namespace manager_test
