// The fixture of the hybrid-update program tests: a development server over
// a fresh server tree, a persistent folder and a cache in the test's
// temporary folder, and small helpers to publish versions.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "devserver/dev_server.h"
#include "tests/host/platform_test_support.h"
#include "tool_update_support.h"

namespace tool_update_test {

using host::testing_support::TempDir;
using host::testing_support::WriteFile;

// Builds the small world a test runs in: file contents, version lists and a started server over a
// folder of its own. Publishing writes straight into the folder the server serves, so tests do it
// after SetUp, and addresses need the server that SetUp creates. The tool's local files lie below
// ab_ad in the data folder, much as they do on the server.
inline std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  // i * 131 repeats after 256 bytes, so the block number is added to make neighbouring 1024-byte
  // blocks differ: byte 0 is 3, byte 1024 is 7 + 3 = 10.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + (i >> 10) * 7 + 3) & 0xFF);
  return s;
}

// How often `part` occurs in `text`.
inline std::size_t CountOf(const std::string& text, const std::string& part) {
  // Matches do not overlap; `part` must not be empty, as the search moves on by its length.
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

inline std::string Line(const std::string& path, std::size_t length, int mode) {
  return path + "\t" + std::to_string(length) + "\t" + std::to_string(mode) + "\n";
}

class ToolUpdateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here also keeps the test body from running, which would use the still empty server_.
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "hybrid-update is not built";
    std::filesystem::create_directories(Tree());
    devserver::DevServerOptions options;
    options.root = Tree();
    server_.emplace(options);
    server_->Start();
    // Short pauses between attempts, so that retries take milliseconds.
    WriteFile(Settings(),
              R"({"deployment": {"transferLimits": {"retryPauseSeconds": 0.05, "retryPauseMaxSeconds": 0.2}}})");
  }

  std::string Tree() const { return dir_ / "server"; }
  std::string Data() const { return dir_ / "data"; }
  std::string Cache() const { return dir_ / "cache"; }
  std::string Settings() const { return dir_ / "settings.json"; }
  // A settings file with these transfer limits (JSON members of "transferLimits").
  std::string SettingsWith(const std::string& limits) const {
    // `limits` is pasted in after a comma, so it needs at least one member and no outer braces. A
    // second call overwrites the same file.
    const std::string path = dir_ / "limits.json";
    WriteFile(path, R"({"deployment": {"transferLimits": {"retryPauseSeconds": 0.05, "retryPauseMaxSeconds": 0.2, )" +
                        limits + "}}}");
    return path;
  }
  std::string Base() const { return "http://" + server_->HostAndPort(); }
  void Publish(const std::string& version, const std::string& path, const std::string& content) {
    WriteFile(Tree() + "/ab_ad/Res/" + version + "/" + path, content);
  }
  void PublishList(const std::string& version, const std::string& text) {
    WriteFile(Tree() + "/ab_ad/Res/Version/" + version + ".txt", text);
  }
  std::vector<std::string> FilesArgs(const std::string& from, const std::string& to) const {
    return {"files", "--server", Base(), "--persistent", Data(), "--from", from, "--to", to, "--cache", Cache(),
            "--settings", Settings()};
  }
  std::string LocalFile(const std::string& path) const { return Data() + "/ab_ad/" + path; }
  std::string History() const { return Data() + "/ab_ad/TempCache/History.txt"; }

  // Three versions: A = 1.0.1 (already local), B = 1.0.2, C = 1.0.3.
  void PublishThreeVersions() {
    // The tool totals the numbers after the bar as bytes: 200 + 300 gives the 0.49 KB in
    // FilesFromAToC.
    WriteFile(Tree() + "/VersionList.txt", "1.0.1|100\r\n1.0.2|200\r\n1.0.3|300\r\n");
    PublishList("1.0.1", Line("old.txt", 3, 0));
    Publish("1.0.1", "old.txt", "old");
    // Mode 2 removes gone.txt. b.bin comes again in 1.0.3, which supersedes the copy listed here.
    PublishList("1.0.2", Line("cfg/a.txt", 4, 0) + Line("gone.txt", 0, 2) + Line("b.bin", 5, 0));
    Publish("1.0.2", "cfg/a.txt", "a-v2");
    Publish("1.0.2", "b.bin", "b-v02");
    PublishList("1.0.3", Line("b.bin", 7, 1) + Line("big/c.bin", 200000, 0));
    Publish("1.0.3", "b.bin", "b-v0003");
    Publish("1.0.3", "big/c.bin", Pattern(200000));
  }

  TempDir dir_;
  // Declared after dir_, so it is destroyed before the folder it serves.
  std::optional<devserver::DevServer> server_;
};

}  // namespace tool_update_test
