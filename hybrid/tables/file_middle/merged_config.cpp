/*
 * Packs many small keyed texts into one buffer and unpacks them again. The encoder reserves the
 * header and entry table first, then appends each key and text while filling its table row, so the
 * offsets are absolute positions in the buffer. The decoder follows those offsets and skips an
 * entry that does not fit rather than giving up the whole file.
 */
#include "hybrid/tables/file_middle/merged_config.h"

#include <string>

#include "hybrid/foundation/log/tck.h"

namespace hybrid {

namespace {

// One byte of key length plus two four-byte offsets.
constexpr std::size_t kRow = 9;

void PutInt32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Widened to 64 bits so that the range sums in DecodeMergedConfig cannot overflow on extreme
// offsets.
std::int64_t GetInt32(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

bool IsAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodeMergedConfig(const std::vector<MergedConfigEntry>& entries) {
  const std::size_t header = kRow * entries.size() + 4;
  std::vector<std::uint8_t> out(header);
  PutInt32(out, 0, static_cast<std::uint32_t>(header));
  std::size_t row = 4;
  for (const auto& e : entries) {
    // The length byte counts characters and bytes alike only for ASCII.
    TCK::CHECK(IsAscii(e.key) && e.key.size() <= 255,
               "merged key must be ASCII of at most 255 characters:" + e.key);
    const std::size_t start = out.size();
    out.insert(out.end(), e.key.begin(), e.key.end());
    out.insert(out.end(), e.text.begin(), e.text.end());
    // One entry with key "a/b" and text "xy" has header 13, start 13 and end 17, as the buffer is
    // then 18 bytes long. The decoder gets the text length back as 17 + 1 - 13 - 3 = 2.
    const std::size_t end = out.size() - 1;
    out[row] = static_cast<std::uint8_t>(e.key.size());
    PutInt32(out, row + 1, static_cast<std::uint32_t>(start));
    PutInt32(out, row + 5, static_cast<std::uint32_t>(end));
    row += kRow;
  }
  return out;
}

MergedConfigParse DecodeMergedConfig(std::span<const std::uint8_t> bytes) {
  MergedConfigParse r;
  if (bytes.size() < 4) {
    if (!bytes.empty()) r.problems.push_back("header cut short: " + std::to_string(bytes.size()) + " bytes");
    return r;
  }
  const std::int64_t h = GetInt32(bytes, 0);
  if (h <= 8) return r;
  const std::int64_t size = static_cast<std::int64_t>(bytes.size());
  // The four extra header bytes vanish in the division: a header of 22 gives 22 / 9 = 2 entries.
  const std::int64_t count = h / static_cast<std::int64_t>(kRow);
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t row = 4 + i * static_cast<std::int64_t>(kRow);
    if (row + static_cast<std::int64_t>(kRow) > size) {
      r.problems.push_back("entry table cut short at entry " + std::to_string(i) + " of " + std::to_string(count));
      break;
    }
    const std::int64_t keyLength = bytes[static_cast<std::size_t>(row)];
    const std::int64_t start = GetInt32(bytes, static_cast<std::size_t>(row + 1));
    const std::int64_t end = GetInt32(bytes, static_cast<std::size_t>(row + 5));
    // An end of start + keyLength - 1 passes and means an empty text; a lower one would make the
    // text length computed below negative.
    if (start < 0 || end >= size || start + keyLength > end + 1) {
      r.problems.push_back("entry " + std::to_string(i) + " outside the file: start=" + std::to_string(start) +
                           " end=" + std::to_string(end) + " keyLength=" + std::to_string(keyLength) +
                           " fileLength=" + std::to_string(size));
      continue;
    }
    const char* base = reinterpret_cast<const char*>(bytes.data());
    MergedConfigEntry e;
    e.key.assign(base + start, static_cast<std::size_t>(keyLength));
    e.text.assign(base + start + keyLength, static_cast<std::size_t>(end + 1 - start - keyLength));
    r.entries.push_back(std::move(e));
  }
  return r;
}

}  // namespace hybrid
