/*
 * Turns a Range header and a file size into the whole file, one slice, or an unsatisfiable result.
 * ResolveByteRange splits the text at its first dash and reads both sides with ParseCount. Other
 * units, lists of ranges and unreadable numbers fall back to the whole file.
 */
#include "devserver/byte_range.h"

#include <limits>
#include <optional>

namespace devserver {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Decimal digits only; nullopt for empty text, other characters or overflow.
std::optional<std::int64_t> ParseCount(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tests before multiplying, so v never overflows: at 922337203685477580 a further 7 still fits
    // and an 8 is refused.
    if (v > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

ByteRange Whole(std::int64_t size) { return {ByteRange::Kind::Whole, 0, size}; }

}  // namespace

ByteRange ResolveByteRange(std::string_view header, std::int64_t size) {
  header = Trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return Whole(size);
  std::string_view spec = Trim(header.substr(kUnit.size()));
  if (spec.find(',') != std::string_view::npos) return Whole(size);
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return Whole(size);
  const std::string_view firstText = Trim(spec.substr(0, dash));
  const std::string_view lastText = Trim(spec.substr(dash + 1));

  if (firstText.empty()) {  // suffix: the last n bytes
    const auto n = ParseCount(lastText);
    if (!n) return Whole(size);
    if (*n == 0) return {ByteRange::Kind::Unsatisfiable, 0, 0};
    // A non-empty suffix of an empty file is satisfiable but selects no
    // byte, which no 206 answer can express: the whole (empty) file.
    if (size == 0) return Whole(size);
    // A suffix longer than the file is cut to it: "bytes=-500" of 200 bytes gives offset 0, length
    // 200.
    const std::int64_t length = *n < size ? *n : size;
    return {ByteRange::Kind::Partial, size - length, length};
  }
  const auto first = ParseCount(firstText);
  if (!first) return Whole(size);
  std::int64_t last = size - 1;
  if (!lastText.empty()) {
    const auto parsed = ParseCount(lastText);
    if (!parsed || *parsed < *first) return Whole(size);
    // An end past the file is cut to the last byte: "bytes=900-2000" of 1000 bytes gives offset
    // 900, length 100.
    if (*parsed < last) last = *parsed;
  }
  // This also catches every start in an empty file, where last is -1, so the length below is at
  // least 1.
  if (*first >= size) return {ByteRange::Kind::Unsatisfiable, 0, 0};
  return {ByteRange::Kind::Partial, *first, last - *first + 1};
}

}  // namespace devserver
