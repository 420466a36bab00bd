// Bundles made for tests: entries written with the container's writer, with
// or without a filler block in front, and the engine around them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/assets/asset_bundle.h"
#include "host/assets/bundle_file.h"
#include "host/core/engine.h"
#include "platform_test_support.h"
#include "png_test_support.h"

namespace host::bundle_test_support {

inline constexpr size_t kFillerLength = 30;

inline bundle_file::SourceEntry Entry(std::string name, std::string type, std::string payload,
                                      uint32_t parent = bundle_file::kNoEntry) {
  return {std::move(name), std::move(type), parent, std::vector<uint8_t>(payload.begin(), payload.end())};
}

inline std::string BundleBytes(const std::string& name, const std::vector<bundle_file::SourceEntry>& entries,
                               uint32_t mainEntry = bundle_file::kNoEntry) {
  auto bytes = bundle_file::Write(name, entries, mainEntry);
  return std::string(bytes.begin(), bytes.end());
}

// 30 bytes that are not a bundle, in front of the bundle as on disk.
inline std::string Filler() { return std::string(kFillerLength, '\x5a'); }

inline std::string TinyPng(uint8_t r = 10, uint8_t g = 20, uint8_t b = 30, uint32_t w = 2, uint32_t h = 2) {
  std::vector<uint8_t> rgba;
  for (uint32_t i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return png_test_support::MakeRgbaPng(w, h, rgba);
}

class BundleTestBase : public ::testing::Test {
 protected:
  // Writes the bundle with a filler block in front; answers the path.
  std::string PutBundle(const std::string& file, const std::string& name,
                        const std::vector<bundle_file::SourceEntry>& entries,
                        uint32_t mainEntry = bundle_file::kNoEntry) {
    std::string path = dir / file;
    testing_support::WriteFile(path, Filler() + BundleBytes(name, entries, mainEntry));
    return path;
  }
  std::shared_ptr<AssetBundle> Open(const std::string& path) { return AssetBundle::LoadFromFile(path, 0, kFillerLength); }

  testing_support::TempDir dir;
  ManualClock clock;
  Engine engine{clock};
};

}  // namespace host::bundle_test_support
