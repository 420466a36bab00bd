/*
 * Puts a fixed-length filler block in front of bundle files and opens such files past it. The
 * block comes from the deployment settings when a valid one is given there, else from a built-in
 * default. Loading depends on the block's length alone, while OffSizeFillWrite also uses its
 * content to recognise a file that is already filled.
 */
#include "hybrid/managed_assets/config/off_size_fill_util.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/assets/asset_bundle.h"
#include "host/platform/log.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/settings/deployment_settings.h"

namespace hybrid::ManagedAssets {

const OffSizeFillUtil::Block& OffSizeFillUtil::DefaultBlock() {
  static const Block block = [] {
    Block b{};
    // Copies exactly the block's length, so the literal must have at least that many characters;
    // its terminating zero is not part of the block.
    std::memcpy(b.data(), "HybridStartupLayer-MAB-Filler1", b.size());
    return b;
  }();
  return block;
}

// Two digits make one byte, high half first: "4a" gives 4 * 16 + 10 = 74. A wrong length or a
// single bad digit rejects the whole text.
std::optional<OffSizeFillUtil::Block> OffSizeFillUtil::ParseBlock(std::string_view hex) {
  if (hex.size() != 2 * OffSizeFillBytesLength) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Block b{};
  for (size_t i = 0; i < b.size(); ++i) {
    const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    b[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return b;
}

OffSizeFillUtil::Block OffSizeFillUtil::offSizeFillOffsetHeads() {
  const nlohmann::json value = DeploymentSettings::Section("bundleFiller");
  if (value.is_string())
    if (auto b = ParseBlock(value.get<std::string>())) return *b;
  return DefaultBlock();
}

std::shared_ptr<host::AssetBundle> OffSizeFillUtil::AssetBundleLoad(const std::string& path) {
  return host::AssetBundle::LoadFromFile(path, 0, OffSizeFillBytesLengthUL);
}

std::shared_ptr<host::AssetBundleCreateRequest> OffSizeFillUtil::AssetBundleLoadAsync(const std::string& path) {
  return host::AssetBundle::LoadFromFileAsync(path, 0, OffSizeFillBytesLengthUL);
}

bool OffSizeFillUtil::OffSizeFillWrite(const std::string& filePath, const std::string& outPath) {
  std::ifstream in(filePath, std::ios::binary);
  if (!in) {
    host::Debug::LogError("OffSizeFillWrite: cannot read " + filePath);
    return false;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Block block = offSizeFillOffsetHeads();
  // A second block would push the bundle beyond the offset the loaders skip, so a file that starts
  // with the current block counts as done and nothing is written.
  if (bytes.size() >= block.size() && std::equal(block.begin(), block.end(), bytes.begin())) return true;
  std::vector<uint8_t> out;
  out.reserve(block.size() + bytes.size());
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), bytes.begin(), bytes.end());
  try {
    const std::filesystem::path target(outPath);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    XTFile::WriteFileBin(outPath, out);
  } catch (const std::exception& e) {
    host::Debug::LogError("OffSizeFillWrite: cannot write " + outPath + ": " + e.what());
    return false;
  }
  return true;
}

}  // namespace hybrid::ManagedAssets
