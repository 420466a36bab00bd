// The bundle set the asset benchmarks measure: 1,000 bundles holding 10,000
// text assets of 20 KB (no images and no JSON, so decoding is not
// measured), written as sources into a fresh temporary folder and built by
// hybrid-bundle, found beside the bench folder (<bench dir>/../hybrid-bundle).
// Header-only; each benchmark is one program and names itself in its errors.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace bench_bundle_set {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBundles = 1000;
constexpr int kAssetsPerBundle = 10;
constexpr size_t kAssetBytes = 20 * 1024;

[[noreturn]] inline void Die(const char* program, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program, why.c_str());
  std::exit(1);
}

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

inline fs::path SelfDir(const char* program) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) Die(program, "cannot find the bench program's folder");
  return exe.parent_path();
}

// Bundle "b<N>" holds "t0.txt" to "t9.txt", each starting with its own letter.
inline void MakeSources(const fs::path& src) {
  std::string text(kAssetBytes, 'x');
  for (int b = 0; b < kBundles; ++b) {
    const fs::path folder = src / ("b" + std::to_string(b));
    fs::create_directories(folder);
    for (int a = 0; a < kAssetsPerBundle; ++a) {
      text[0] = static_cast<char>('a' + a);
      std::ofstream(folder / ("t" + std::to_string(a) + ".txt"), std::ios::binary) << text;
    }
  }
}

// The anchor: `cat` of every bundle file in `dir` to /dev/null.
inline double CatAll(const char* program, const fs::path& dir) {
  const auto start = Clock::now();
  const std::string cmd = "cat '" + dir.string() + "'/b*.ab > /dev/null";
  if (std::system(cmd.c_str()) != 0) Die(program, "cat failed");
  return Seconds(start);
}

// Makes the temporary folder "<tempName>-XXXXXX" (returned) and the sources in
// its "src", and builds them into `out` below it.
inline fs::path Build(const char* program, const std::string& tempName, const fs::path& out) {
  const fs::path tool = SelfDir(program).parent_path() / "hybrid-bundle";
  if (::access(tool.c_str(), X_OK) != 0) Die(program, "hybrid-bundle not found at " + tool.string());
  std::string pattern = (fs::temp_directory_path() / (tempName + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) Die(program, "cannot make a temporary folder");
  const fs::path root = pattern;
  const fs::path src = root / "src", built = root / out;
  const auto space = fs::space(root);
  if (space.available < 600ull * 1024 * 1024) Die(program, "needs about 600 MB free in " + root.string());

  MakeSources(src);
  const auto buildStart = Clock::now();
  const std::string cmd =
      "'" + tool.string() + "' build --src '" + src.string() + "' --out '" + built.string() + "' > /dev/null";
  if (std::system(cmd.c_str()) != 0) Die(program, "hybrid-bundle build failed");
  std::printf("built %d bundles with %d text assets in %.2f s\n", kBundles, kBundles * kAssetsPerBundle,
              Seconds(buildStart));
  return root;
}

}  // namespace bench_bundle_set
