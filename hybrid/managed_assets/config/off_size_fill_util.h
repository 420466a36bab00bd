// OffSizeFillUtil: the 30-byte filler block that every bundle file on disk
// starts with, and opening bundles past it.
//
// The block is the deployment value "bundleFiller" of data/settings.json
// ({"deployment": {"bundleFiller": "<60 hex digits>"}}), the same for the
// bundle builder and the player; without one the built-in default below
// holds. Bundles from the remote root come without the block. Main thread
// only (the open calls); the filler may be read from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace host {
class AssetBundle;
class AssetBundleCreateRequest;
}  // namespace host

namespace hybrid::ManagedAssets {

class OffSizeFillUtil {
 public:
  OffSizeFillUtil() = delete;

  static constexpr int32_t OffSizeFillBytesLength = 30;
  static constexpr uint64_t OffSizeFillBytesLengthUL = 30;
  using Block = std::array<uint8_t, OffSizeFillBytesLength>;

  // The built-in block: "HybridStartupLayer-MAB-Filler1" in ASCII.
  static const Block& DefaultBlock();
  // The block in force (the deployment value, else the default).
  static Block offSizeFillOffsetHeads();
  // The block of 60 hexadecimal digits; nullopt for anything else.
  static std::optional<Block> ParseBlock(std::string_view hex);

  static std::shared_ptr<host::AssetBundle> AssetBundleLoad(const std::string& path);
  static std::shared_ptr<host::AssetBundleCreateRequest> AssetBundleLoadAsync(const std::string& path);

  // Writes the file at `filePath` with the block before it to `outPath`
  // (through a temporary file and a rename); a file that already starts with
  // the block is left alone and nothing is written. False with a log line
  // when the file cannot be read or written.
  static bool OffSizeFillWrite(const std::string& filePath, const std::string& outPath);
};

}  // namespace hybrid::ManagedAssets
