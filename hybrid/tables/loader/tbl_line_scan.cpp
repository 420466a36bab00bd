/*
 * Cuts table text at line breaks and tabs by testing eight bytes per step, then finishing the last
 * few bytes singly. MatchByte marks the matching bytes of a word, and FindLineBreak and SplitTabs
 * turn those marks into positions. The pieces are views, so the scanned text must outlive them.
 */
#include "hybrid/tables/loader/tbl_line_scan.h"

#include <cstdint>
#include <bit>
#include <cstring>

namespace hybrid::tbl_scan {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Bytes of w equal to b get their high bit set (exact: no false positives).
inline std::uint64_t MatchByte(std::uint64_t w, std::uint8_t b) {
  // A matching byte becomes 0 in x. Adding 0x7F to the low seven bits sets the high bit for any
  // other value, and the sum is at most 0xFE, so no carry reaches the next byte.
  const std::uint64_t x = w ^ (kOnes * b);
  return ~(((x & ~kHighs) + ~kHighs) | x | ~kHighs);
}

}  // namespace

std::size_t FindLineBreak(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  const char* p = text.data();
  while (pos + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, p + pos, 8);
    const std::uint64_t hit = MatchByte(w, '\n') | MatchByte(w, '\r');
    if (hit != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        // A match in byte 2 sets bit 23, and 23 / 8 gives 2.
        return pos + static_cast<std::size_t>(__builtin_ctzll(hit) / 8);
      } else {
        return pos + static_cast<std::size_t>(__builtin_clzll(hit) / 8);
      }
    }
    pos += 8;
  }
  for (; pos < n; ++pos) {
    if (p[pos] == '\n' || p[pos] == '\r') return pos;
  }
  return n;
}

void SplitTabs(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  // Cells are short: tabs are found eight bytes at a time rather than with
  // one library call per cell.
  const char* p = line.data();
  const std::size_t n = line.size();
  std::size_t start = 0;
  std::size_t pos = 0;
  for (; pos + 8 <= n; pos += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + pos, 8);
    std::uint64_t hit = MatchByte(w, '\t');
    while (hit != 0) {
      std::size_t at;
      if constexpr (std::endian::native == std::endian::little) {
        at = pos + static_cast<std::size_t>(__builtin_ctzll(hit) / 8);
        // Drops the lowest mark so the next round finds the following tab.
        hit &= hit - 1;
      } else {
        const int lead = __builtin_clzll(hit);
        at = pos + static_cast<std::size_t>(lead / 8);
        hit &= ~(std::uint64_t{1} << (63 - lead));
      }
      out.emplace_back(p + start, at - start);
      start = at + 1;
    }
  }
  for (; pos < n; ++pos) {
    if (p[pos] == '\t') {
      out.emplace_back(p + start, pos - start);
      start = pos + 1;
    }
  }
  // The rest is added even when empty, so an empty line gives one empty piece.
  out.emplace_back(p + start, n - start);
}

void SplitTabsNonEmpty(std::string_view line, std::vector<std::string_view>& out) {
  SplitTabs(line, out);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // kept never passes i, so compacting in place is sound.
    if (!out[i].empty()) out[kept++] = out[i];
  }
  out.resize(kept);
}

std::string_view WithoutByteOrderMark(std::string_view name) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (name.substr(0, kMark.size()) == kMark) name.remove_prefix(kMark.size());
  return name;
}

std::string_view CutAtComment(std::string_view cell) {
  const std::size_t at = cell.find("//");
  return at == std::string_view::npos ? cell : cell.substr(0, at);
}

}  // namespace hybrid::tbl_scan
