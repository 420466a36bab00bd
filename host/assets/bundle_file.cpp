/*
 * Turns bundle bytes into a checked table of entries and back, and computes a CRC-32. ReadLayout
 * lets ReadDeclaredSize judge the fixed header, cuts the input to the declared size, reads the
 * name and table in one forward pass, then checks in a second pass the rules that link entries.
 * Write lays down the same fields in the same order, so a layout change on one side needs the same
 * change on the other.
 */
#include "host/assets/bundle_file.h"

#include <array>
#include <cstring>
#include <set>
#include <utility>

namespace host::bundle_file {

namespace {

// Cursor over borrowed bytes, which must outlive it. pos_ does not pass the end, so left() cannot
// wrap; a read that does not fit returns false and leaves both the position and the output alone.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t pos() const { return pos_; }
  uint64_t left() const { return bytes_.size() - pos_; }
  bool U32(uint32_t& v) {
    if (left() < 4) return false;
    v = 0;
    // Starts at the highest byte, so the result is little-endian on any host: 24 00 00 00 (hex)
    // gives 36.
    for (int i = 3; i >= 0; --i) v = v << 8 | bytes_[pos_ + i];
    pos_ += 4;
    return true;
  }
  bool U64(uint64_t& v) {
    if (left() < 8) return false;
    v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | bytes_[pos_ + i];
    pos_ += 8;
    return true;
  }
  bool Text(uint32_t length, std::string& out) {
    if (left() < length) return false;
    out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
    pos_ += length;
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  uint64_t pos_ = 0;
};

bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

bool ValidName(std::string_view name) {
  if (name.empty()) return false;
  // Without the cast, bytes from 0x80 up, as in UTF-8 text, could be negative and count as control
  // characters.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutText(std::vector<uint8_t>& out, std::string_view s) {
  PutU32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

std::optional<uint64_t> ReadDeclaredSize(std::span<const uint8_t> bytes, std::string* error) {
  // The magic is judged as soon as its 8 bytes are there, so a foreign file is refused before the
  // whole header has arrived. Shorter input gives nullopt with `error` untouched.
  if (bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    Fail(error, "not a bundle (bad magic)");
    return std::nullopt;
  }
  if (bytes.size() < kFixedHeaderSize) return std::nullopt;
  Reader r(bytes.subspan(sizeof kMagic));
  uint32_t version = 0, flags = 0;
  uint64_t size = 0;
  // The results can be ignored: 28 bytes are left after the magic and these three reads take 16.
  r.U32(version);
  r.U32(flags);
  r.U64(size);
  if (version != kFormatVersion) {
    Fail(error, "unsupported bundle format version " + std::to_string(version));
    return std::nullopt;
  }
  if (flags != 0) {
    Fail(error, "unknown header flags");
    return std::nullopt;
  }
  if (size < kFixedHeaderSize) {
    Fail(error, "bundle size below the header size");
    return std::nullopt;
  }
  return size;
}

std::optional<Layout> ReadLayout(std::span<const uint8_t> bytes, std::string* error) {
  if (bytes.size() < kFixedHeaderSize) {
    Fail(error, bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0
                    ? "truncated bundle header"
                    : "not a bundle (bad magic)");
    return std::nullopt;
  }
  auto declared = ReadDeclaredSize(bytes, error);
  if (!declared) return std::nullopt;
  if (*declared > bytes.size()) {
    Fail(error, "truncated bundle: declares " + std::to_string(*declared) + " bytes, " +
                    std::to_string(bytes.size()) + " present");
    return std::nullopt;
  }
  // Drops what follows the bundle, so the later bounds checks measure against the declared size
  // and not the caller's buffer.
  bytes = bytes.first(static_cast<size_t>(*declared));
  Reader r(bytes);
  uint32_t skip = 0;
  uint64_t skip64 = 0;
  r.U32(skip), r.U32(skip), r.U32(skip), r.U32(skip), r.U64(skip64);  // magic, version, flags, size
  Layout layout;
  layout.bundleSize = *declared;
  uint32_t count = 0, nameLength = 0;
  r.U32(count);
  r.U32(layout.mainEntry);
  r.U32(nameLength);
  if (!r.Text(nameLength, layout.name)) return Fail(error, "bundle name runs past the end"), std::nullopt;
  if (!ValidName(layout.name)) return Fail(error, "invalid bundle name"), std::nullopt;
  // 34 bytes is an entry with a one-letter name and type: 5 + 5 + 4 + 4 + 8 + 8. The product is
  // taken in 64 bits because a count near 2^32 would wrap it in 32.
  if (static_cast<uint64_t>(count) * kMinEntrySize > r.left())
    return Fail(error, "entry count " + std::to_string(count) + " does not fit the bundle"), std::nullopt;
  if (layout.mainEntry != kNoEntry && layout.mainEntry >= count)
    return Fail(error, "main entry index outside the table"), std::nullopt;
  // Grown as entries are read, so memory follows the bytes actually there.
  for (uint32_t i = 0; i < count; ++i) {
    Entry& e = layout.entries.emplace_back();
    uint32_t len = 0, flags = 0;
    const std::string at = "entry " + std::to_string(i) + ": ";
    if (!r.U32(len) || !r.Text(len, e.name)) return Fail(error, at + "name runs past the end"), std::nullopt;
    if (!r.U32(len) || !r.Text(len, e.type)) return Fail(error, at + "type runs past the end"), std::nullopt;
    if (!r.U32(e.parent) || !r.U32(flags) || !r.U64(e.offset) || !r.U64(e.size))
      return Fail(error, at + "truncated table entry"), std::nullopt;
    if (!ValidName(e.name)) return Fail(error, at + "invalid name"), std::nullopt;
    if (!ValidName(e.type)) return Fail(error, at + "invalid type name"), std::nullopt;
    if (flags != 0) return Fail(error, at + "unknown entry flags"), std::nullopt;
  }
  const uint64_t tableEnd = r.pos();
  // Top-level names are unique in the bundle, sub-asset names within their
  // parent.
  std::set<std::pair<uint32_t, std::string_view>> names;
  // Needs its own pass, because a parent may stand later in the table than its sub-assets.
  for (uint32_t i = 0; i < count; ++i) {
    const Entry& e = layout.entries[i];
    const std::string at = "entry " + std::to_string(i) + " (\"" + e.name + "\"): ";
    // Subtracts instead of adding offset and size, whose sum could wrap. In a bundle of 100 bytes,
    // offset 90 with size 10 passes and size 11 fails; an empty payload may sit at offset 100.
    if (e.offset < tableEnd || e.offset > layout.bundleSize || e.size > layout.bundleSize - e.offset)
      return Fail(error, at + "payload outside the bundle"), std::nullopt;
    if (e.parent != kNoEntry) {
      // The parent must itself have no parent, so sub-assets are one level deep and parent links
      // cannot form a loop.
      if (e.parent >= count || e.parent == i || layout.entries[e.parent].parent != kNoEntry)
        return Fail(error, at + "parent is not a top-level entry"), std::nullopt;
    }
    // The views point into layout.entries, which must not grow from here on or they would dangle.
    if (!names.insert({e.parent, e.name}).second) return Fail(error, at + "duplicate name"), std::nullopt;
  }
  if (layout.mainEntry != kNoEntry && layout.entries[layout.mainEntry].parent != kNoEntry)
    return Fail(error, "main entry is a sub-asset"), std::nullopt;
  return layout;
}

// Sizes are summed first because the table stores absolute payload offsets. Bundle "ui" with one
// entry "a" of type "T" and 10 payload bytes: payloads start at 36 + 2 + 34 = 72 and the total is
// 82. Names, parents and mainEntry go out as given; ReadLayout is where the rules for them are
// applied.
std::vector<uint8_t> Write(std::string_view bundleName, const std::vector<SourceEntry>& entries, uint32_t mainEntry) {
  uint64_t tableSize = 0;
  for (const auto& e : entries) tableSize += 4 + e.name.size() + 4 + e.type.size() + 4 + 4 + 8 + 8;
  const uint64_t payloadStart = kFixedHeaderSize + bundleName.size() + tableSize;
  uint64_t total = payloadStart;
  for (const auto& e : entries) total += e.payload.size();

  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(total));
  out.insert(out.end(), kMagic, kMagic + sizeof kMagic);
  PutU32(out, kFormatVersion);
  PutU32(out, 0);
  PutU64(out, total);
  PutU32(out, static_cast<uint32_t>(entries.size()));
  PutU32(out, mainEntry);
  PutText(out, bundleName);
  uint64_t offset = payloadStart;
  for (const auto& e : entries) {
    PutText(out, e.name);
    PutText(out, e.type);
    PutU32(out, e.parent);
    PutU32(out, 0);
    PutU64(out, offset);
    PutU64(out, e.payload.size());
    offset += e.payload.size();
  }
  // Must keep the order of the loop above, which gave out the offsets.
  for (const auto& e : entries) out.insert(out.end(), e.payload.begin(), e.payload.end());
  return out;
}

uint32_t Crc32(std::span<const uint8_t> bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // Works from the lowest bit: for i = 128 seven shifts leave 1, and the eighth step gives
      // 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Starting from all ones makes leading zero bytes change the result; with the final inversion,
  // empty input gives 0.
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace host::bundle_file
