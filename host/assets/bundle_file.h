// The bundle container: the byte layout of a bundle, its reader and writer.
// No engine state; any thread. docs/BUNDLE_FORMAT.md describes the layout.
//
// All numbers little-endian. Offsets are from the first byte of the header
// (a bundle may sit at an offset inside a file, after a filler block).
//
//   header      magic "HYBNDL\r\n" (8 bytes), u32 format version (1),
//               u32 flags (0), u64 bundle size (header to the end of the
//               last payload), u32 entry count, u32 main entry index
//               (kNoEntry: none), u32 name length, the bundle name
//   entry table per entry: u32 name length, name, u32 type length, type
//               name, u32 parent index (kNoEntry: a top-level asset; else
//               the top-level entry this one is a sub-asset of), u32 flags
//               (0), u64 payload offset, u64 payload size
//   payloads    the bytes of every entry, after the table
//
// The reader checks every length and offset against the bytes it was given
// before it reserves anything, so a damaged or hostile bundle is refused with
// a reason and never makes it allocate more than the input's size. Names
// are load paths inside the bundle (never file-system paths): non-empty,
// no NUL, no control characters; top-level names unique per bundle,
// sub-asset names unique within their parent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::bundle_file {

inline constexpr char kMagic[8] = {'H', 'Y', 'B', 'N', 'D', 'L', '\r', '\n'};
inline constexpr uint32_t kFormatVersion = 1;
inline constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
// Bytes of the fixed header before the bundle name.
inline constexpr uint64_t kFixedHeaderSize = 36;
// Fewest bytes one table entry can take (empty names are refused, so this
// bounds the entry count before anything is reserved).
inline constexpr uint64_t kMinEntrySize = 34;

// Type names of the entries (the host's asset type names).
inline constexpr std::string_view kSceneType = "SceneAsset";

struct Entry {
  std::string name;
  std::string type;
  uint32_t parent = kNoEntry;
  uint64_t offset = 0;  // payload, from the start of the header
  uint64_t size = 0;
};

// The header and table of a bundle; payloads stay in the caller's bytes.
struct Layout {
  std::string name;
  uint64_t bundleSize = 0;
  uint32_t mainEntry = kNoEntry;
  std::vector<Entry> entries;
};

// Reads the header and table of the bundle that starts at `bytes[0]`;
// `bytes` may run on past its end. Nullopt with the reason in `error`.
std::optional<Layout> ReadLayout(std::span<const uint8_t> bytes, std::string* error = nullptr);

// Only the fixed header: the bundle size it declares, after the magic and
// version check (a download knows from this how many bytes to expect).
// Nullopt while fewer than kFixedHeaderSize bytes are given or when refused
// (`error` set only when refused).
std::optional<uint64_t> ReadDeclaredSize(std::span<const uint8_t> bytes, std::string* error = nullptr);

// What the writer takes: entries in table order with their payloads.
struct SourceEntry {
  std::string name;
  std::string type;
  uint32_t parent = kNoEntry;
  std::vector<uint8_t> payload;
};

// The bundle's bytes; the same input gives the same bytes.
std::vector<uint8_t> Write(std::string_view bundleName, const std::vector<SourceEntry>& entries,
                           uint32_t mainEntry = kNoEntry);

// CRC-32 (IEEE) of `bytes`, the check value of AssetBundle::LoadFromFile.
uint32_t Crc32(std::span<const uint8_t> bytes);

}  // namespace host::bundle_file
