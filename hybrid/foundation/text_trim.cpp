/*
 * Trims by finding a byte range to keep and cutting the view there, so nothing is copied until a
 * std::string result is built. SkipLeading finds where the range begins, KeepEnd where it ends,
 * and TrimBoth runs them in that order. Both walk the text forward one code point at a time and
 * ask the same TrimSet whether to drop it.
 */
#include "hybrid/foundation/text_trim.h"

#include "hybrid/foundation/text_unicode.h"

namespace hybrid {

namespace {

// Membership test for a trim set given as UTF-8 (empty: white space).
class TrimSet {
 public:
  explicit TrimSet(std::string_view chars) : chars_(chars) {}

  bool Contains(const Utf8CodePoint& cp) const {
    if (chars_.empty()) return cp.valid && IsWhiteSpace(cp.value);
    // An ill-formed subpart carries U+FFFD as its value, so without this test a set that lists
    // U+FFFD would trim broken bytes too.
    if (!cp.valid) return false;
    bool found = false;
    ForEachCodePoint(chars_, [&](const Utf8CodePoint& member, std::size_t) {
      // The walk has no early exit, so found is only ever set, never cleared by a later member.
      if (member.valid && member.value == cp.value) found = true;
    });
    return found;
  }

 private:
  std::string_view chars_;
};

std::size_t SkipLeading(std::string_view text, const TrimSet& set) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    Utf8CodePoint cp = DecodeUtf8(text, pos);
    if (!set.Contains(cp)) break;
    pos += cp.length;
  }
  return pos;
}

// End of the kept part: one past the last code point not in the set.
std::size_t KeepEnd(std::string_view text, std::size_t from, const TrimSet& set) {
  // Scans forward to the end of the text, because code point bounds are decoded from the front.
  // Starting at from means that text with nothing to keep gives an empty range.
  std::size_t end = from;
  std::size_t pos = from;
  while (pos < text.size()) {
    Utf8CodePoint cp = DecodeUtf8(text, pos);
    pos += cp.length;
    if (!set.Contains(cp)) end = pos;
  }
  return end;
}

std::string_view TrimBoth(std::string_view text, const TrimSet& set) {
  std::size_t begin = SkipLeading(text, set);
  // Starting at begin keeps end from falling below it. For " a b " begin is 1 and end moves to 2,
  // then 4, which keeps "a b" with its inner space.
  std::size_t end = KeepEnd(text, begin, set);
  return text.substr(begin, end - begin);
}

}  // namespace

std::string_view TrimView(std::string_view text) { return TrimBoth(text, TrimSet({})); }

std::string_view TrimView(std::string_view text, std::string_view trimChars) {
  return TrimBoth(text, TrimSet(trimChars));
}

std::string_view TrimStartView(std::string_view text) { return text.substr(SkipLeading(text, TrimSet({}))); }

std::string_view TrimEndView(std::string_view text) { return text.substr(0, KeepEnd(text, 0, TrimSet({}))); }

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

std::string Trim(std::string_view text, std::string_view trimChars) {
  return std::string(TrimView(text, trimChars));
}

// The empty set passed on selects white space inside TrimSet.
std::string TrimStart(std::string_view text) { return TrimStart(text, {}); }

std::string TrimStart(std::string_view text, std::string_view trimChars) {
  return std::string(text.substr(SkipLeading(text, TrimSet(trimChars))));
}

std::string TrimEnd(std::string_view text) { return TrimEnd(text, {}); }

std::string TrimEnd(std::string_view text, std::string_view trimChars) {
  return std::string(text.substr(0, KeepEnd(text, 0, TrimSet(trimChars))));
}

bool IsWhiteSpaceOnly(std::string_view text) { return TrimView(text).empty(); }

}  // namespace hybrid
