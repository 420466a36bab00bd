/*
 * Replaces and searches text by ordinal rules. Replacement works directly on bytes, while the
 * case-insensitive searches first fold both texts into arrays of upper-cased code points and
 * compare those, translating a match back to a UTF-16 position at the end.
 */
#include "hybrid/foundation/text_search.h"

#include <stdexcept>
#include <vector>

#include "hybrid/foundation/text_case.h"
#include "hybrid/foundation/text_unicode.h"

namespace hybrid {

namespace {

// The upper-cased code points of a text with the UTF-16 position of each.
struct FoldedText {
  std::vector<char32_t> points;
  // The extra entry gives an empty value matched at the end a valid position.
  std::vector<std::size_t> unitPos;  // one more entry: the total length
};

FoldedText Fold(std::string_view text) {
  FoldedText out;
  std::size_t units = 0;
  ForEachCodePoint(text, [&](const Utf8CodePoint& cp, std::size_t) {
    out.points.push_back(ToUpperInvariant(cp.value));
    out.unitPos.push_back(units);
    // Counted from the original code point, not its upper-case form; those from 0x10000 up take a
    // surrogate pair.
    units += cp.value >= 0x10000 ? 2 : 1;
  });
  out.unitPos.push_back(units);
  return out;
}

// Requires at + value.points.size() <= text.points.size(); callers check the lengths first.
bool MatchesAt(const FoldedText& text, const FoldedText& value, std::size_t at) {
  for (std::size_t i = 0; i < value.points.size(); ++i) {
    if (text.points[at + i] != value.points[i]) return false;
  }
  return true;
}

}  // namespace

std::string ReplaceOrdinal(std::string_view text, std::string_view oldValue, std::string_view newValue) {
  if (oldValue.empty()) throw std::invalid_argument("String cannot be of zero length. (Parameter 'oldValue')");
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t hit = text.find(oldValue); hit != std::string_view::npos; hit = text.find(oldValue, from)) {
    out.append(text.substr(from, hit - from));
    out.append(newValue);
    // Resumes after the match, so "aaa" with "aa" replaced by "b" gives "ba".
    from = hit + oldValue.size();
  }
  out.append(text.substr(from));
  return out;
}

bool StartsWithOrdinalIgnoreCase(std::string_view text, std::string_view value) {
  const FoldedText t = Fold(text);
  const FoldedText v = Fold(value);
  return v.points.size() <= t.points.size() && MatchesAt(t, v, 0);
}

std::ptrdiff_t Utf16LastIndexOfOrdinalIgnoreCase(std::string_view text, std::string_view value) {
  const FoldedText t = Fold(text);
  const FoldedText v = Fold(value);
  if (v.points.size() > t.points.size()) return -1;
  // The decrement inside the test lets the unsigned index reach 0 without wrapping: lengths 5 and
  // 2 try 3, 2, 1, 0.
  for (std::size_t at = t.points.size() - v.points.size() + 1; at-- > 0;) {
    if (MatchesAt(t, v, at)) return static_cast<std::ptrdiff_t>(t.unitPos[at]);
  }
  return -1;
}

}  // namespace hybrid
