// The reliability suite's common parts: how many trials to run (small counts
// for ./run test, the full ones for ./run reliability), the seed of a run
// (printed, and taken from HYBRID_RELIABILITY_SEED to replay one), the
// summary line every scenario prints (and appends to the file named by
// HYBRID_RELIABILITY_SUMMARY), a published deployment of several versions
// served by the development server, and the exact check of a local tree
// against a build.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "hybrid/foundation/text_encoding.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/update/integrity/sha256_digest.h"
#include "tests/host/platform_test_support.h"
#include "tests/update/tool_update_support.h"

namespace reliability {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // path relative to the tree -> bytes

// Whether ./run reliability asked for the full counts.
inline bool FullCounts() {
  const char* full = std::getenv("HYBRID_RELIABILITY_FULL");
  return full && std::string(full) == "1";
}

inline int Trials(int small, int full) { return FullCounts() ? full : small; }

// The seed of this run: HYBRID_RELIABILITY_SEED when set, else the clock.
inline std::uint64_t RunSeed() {
  static const std::uint64_t seed = [] {
    if (const char* text = std::getenv("HYBRID_RELIABILITY_SEED")) return std::strtoull(text, nullptr, 10);
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) % 1000000007ULL;
  }();
  return seed;
}

// One summary line: printed and appended to HYBRID_RELIABILITY_SUMMARY.
inline void Summary(const std::string& line) {
  std::cout << "reliability: " << line << std::endl;
  if (const char* file = std::getenv("HYBRID_RELIABILITY_SUMMARY")) {
    std::ofstream out(file, std::ios::app);
    out << line << "\n";
  }
}

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every regular file below `root`, by its path relative to it ("/" between
// parts), with its bytes.
inline Files ListTree(const fs::path& root) {
  Files files;
  std::error_code ec;
  if (!fs::exists(root, ec)) return files;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    files[fs::relative(it->path(), root).generic_string()] = ReadAll(it->path());
  }
  return files;
}

// The differences between what a tree holds and what it should hold: the
// paths missing, unexpected, or with other bytes. Empty when equal.
inline std::string TreeDifferences(const Files& expected, const Files& actual) {
  std::string out;
  for (const auto& [path, bytes] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end())
      out += "missing " + path + "\n";
    else if (found->second != bytes)
      out += "other bytes in " + path + " (" + std::to_string(found->second.size()) + " where " +
             std::to_string(bytes.size()) + " expected)\n";
  }
  for (const auto& [path, bytes] : actual)
    if (!expected.contains(path)) out += "unexpected " + path + "\n";
  return out;
}

inline std::string Sha256(const std::string& bytes) { return hybrid::Sha256Digest::Of(hybrid::AsBytes(bytes)); }

// Bytes that show a lost, repeated or shifted block.
inline std::string PatternBytes(std::size_t n, std::uint64_t salt) {
  std::string s(n, '\0');
  std::uint64_t x = salt * 0x9E3779B97F4A7C15ULL + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = static_cast<char>(x & 0xff);
  }
  return s;
}

// Full resource builds of several versions (the first one is what the
// installation carries), made from a fixed seed: every later version
// modifies, adds and deletes some files; a few files are large enough for a
// kill to land inside their bodies.
struct Builds {
  std::vector<std::string> versions;
  std::vector<Files> files;  // parallel to versions

  const Files& Newest() const { return files.back(); }
  const std::string& NewestVersion() const { return versions.back(); }

  static Builds Make(int versionCount, int baseFiles, std::uint64_t seed, std::size_t largeBytes = 256 * 1024) {
    std::mt19937_64 rng(seed);
    Builds builds;
    Files current;
    int serial = 0;
    const auto newFile = [&](int index) {
      const std::string folder = std::vector<std::string>{"GameRes/ui", "GameRes/map", "Config", "ABH"}[index % 4];
      return folder + "/f" + std::to_string(index) + (index % 4 == 2 ? ".txt" : ".ab");
    };
    const auto content = [&](int index, bool forceLarge = false) {
      const bool large = forceLarge || rng() % 6 == 0;
      const std::size_t size = large ? largeBytes + rng() % 4096 : 64 + rng() % 12000;
      return PatternBytes(size, (static_cast<std::uint64_t>(index) << 20) ^ rng());
    };
    for (; serial < baseFiles; ++serial) current[newFile(serial)] = content(serial);
    builds.versions.push_back("1.0.0");
    builds.files.push_back(current);
    for (int v = 1; v < versionCount; ++v) {
      std::vector<std::string> paths;
      for (const auto& [path, bytes] : current) paths.push_back(path);
      std::shuffle(paths.begin(), paths.end(), rng);
      const std::size_t modify = std::max<std::size_t>(1, paths.size() / 4);
      const std::size_t remove = std::max<std::size_t>(1, paths.size() / 12);
      for (std::size_t i = 0; i < modify && i < paths.size(); ++i) current[paths[i]] = content(static_cast<int>(i), i < 2);
      for (std::size_t i = modify; i < modify + remove && i < paths.size(); ++i) current.erase(paths[i]);
      for (int add = 0; add < 3; ++add, ++serial) current[newFile(serial)] = content(serial);
      builds.versions.push_back("1.0." + std::to_string(v));
      builds.files.push_back(current);
    }
    return builds;
  }

  void WriteTo(const fs::path& folder) const {
    for (std::size_t v = 0; v < versions.size(); ++v)
      for (const auto& [path, bytes] : files[v]) WriteAll(folder / versions[v] / path, bytes);
  }
};

// The server tree of the builds in the published layout, written here, every
// later version against the one before it: VersionList.txt ("version|size"),
// each version's update list, files and digest list. For a machine without
// hybrid-publish.
inline void WriteTreeByHand(const Builds& builds, const fs::path& tree) {
  std::string versionList;
  for (std::size_t v = 1; v < builds.versions.size(); ++v) {
    const std::string& version = builds.versions[v];
    const Files& before = builds.files[v - 1];
    const Files& after = builds.files[v];
    std::string list;
    std::string digests;
    std::int64_t size = 0;
    for (const auto& [path, bytes] : after) {
      const auto old = before.find(path);
      if (old != before.end() && old->second == bytes) continue;
      const int mode = old == before.end() ? 0 : 1;
      list += path + "\t" + std::to_string(bytes.size()) + "\t" + std::to_string(mode) + "\n";
      digests += path + "\t" + Sha256(bytes) + "\n";
      WriteAll(tree / "ab_ad/Res" / version / path, bytes);
      size += static_cast<std::int64_t>(bytes.size());
    }
    for (const auto& [path, bytes] : before)
      if (!after.contains(path)) list += path + "\t0\t2\n";
    WriteAll(tree / "ab_ad/Res/Version" / (version + ".txt"), list);
    WriteAll(tree / "ab_ad/Res/Version" / (version + ".sha256"), digests);
    versionList += version + "|" + std::to_string(size) + "\r\n";
  }
  WriteAll(tree / "VersionList.txt", versionList);
}

// The server tree as the release engineer makes it: the builds written to a
// folder beside `tree` and `hybrid-publish release --zip` run over them
// (written by hand where hybrid-publish is not built). Throws when the
// release fails.
inline void PublishTree(const Builds& builds, const fs::path& tree) {
  const fs::path publish = fs::path(HYBRID_BINARY_DIR) / "hybrid-publish";
  if (!fs::exists(publish)) {
    WriteTreeByHand(builds, tree);
    return;
  }
  const fs::path folder = tree.parent_path() / "builds";
  fs::remove_all(folder);
  builds.WriteTo(folder);
  const std::string command = tool_update_test::ShellQuoted(publish.string()) + " release --builds " +
                              tool_update_test::ShellQuoted(folder.string()) + " --out " +
                              tool_update_test::ShellQuoted(tree.string()) + " --zip > " +
                              tool_update_test::ShellQuoted((tree.parent_path() / "release.log").string()) + " 2>&1";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("hybrid-publish release failed: " + ReadAll(tree.parent_path() / "release.log"));
}

// A local resource tree as the installation leaves it: the base build and
// LocalVersion.txt naming it.
inline void InstallBase(const Builds& builds, const fs::path& persistent) {
  fs::remove_all(persistent);
  for (const auto& [path, bytes] : builds.files.front()) WriteAll(persistent / "ab_ad" / path, bytes);
  hybrid::CFileMiddle::SaveLocalVer((persistent / "ab_ad/LocalVersion.txt").string(), builds.versions.front());
}

// What a converged update leaves: the persistent folder holds exactly the
// newest build and LocalVersion.txt naming it (no history, no temporary or
// partial file), and the version file reads.
inline std::string CheckConverged(const Builds& builds, const fs::path& persistent) {
  Files actual = ListTree(persistent);
  const std::string versionFile = "ab_ad/LocalVersion.txt";
  std::string problems;
  if (!actual.contains(versionFile)) {
    problems += "no LocalVersion.txt\n";
  } else {
    std::string version;
    try {
      version = hybrid::CFileMiddle::ParseLocalVer((persistent / versionFile).string());
    } catch (const std::exception& e) {
      version = std::string("unreadable: ") + e.what();
    }
    if (version != builds.NewestVersion())
      problems += "LocalVersion.txt names " + version + ", not " + builds.NewestVersion() + "\n";
    actual.erase(versionFile);
  }
  Files expected;
  for (const auto& [path, bytes] : builds.Newest()) expected["ab_ad/" + path] = bytes;
  return problems + TreeDifferences(expected, actual);
}

}  // namespace reliability
