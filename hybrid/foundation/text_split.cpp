/*
 * Cuts text at separators and passes each piece through one shared filter that applies the trim
 * and remove-empty options. The single-character form encodes its separator as UTF-8 and uses the
 * string form; the set form walks the text by code point.
 */
#include "hybrid/foundation/text_split.h"

#include "hybrid/foundation/text_trim.h"
#include "hybrid/foundation/text_unicode.h"

namespace hybrid {

namespace {

// Trimming comes before the empty test, so with both options a piece of only white space is
// dropped.
void AddPiece(std::vector<std::string>& out, std::string_view piece, SplitOptions options) {
  if (HasOption(options, SplitOptions::TrimEntries)) piece = TrimView(piece);
  if (piece.empty() && HasOption(options, SplitOptions::RemoveEmptyEntries)) return;
  out.emplace_back(piece);
}

}  // namespace

std::vector<std::string> Split(std::string_view text, char32_t separator, SplitOptions options) {
  std::string encoded;
  AppendUtf8(encoded, separator);
  return Split(text, std::string_view(encoded), options);
}

std::vector<std::string> Split(std::string_view text, std::string_view separator, SplitOptions options) {
  std::vector<std::string> out;
  // Needed for termination too: an empty separator would match at `start` forever without
  // advancing it.
  if (separator.empty()) {
    AddPiece(out, text, options);
    return out;
  }
  std::size_t start = 0;
  while (true) {
    std::size_t hit = text.find(separator, start);
    if (hit == std::string_view::npos) break;
    AddPiece(out, text.substr(start, hit - start), options);
    start = hit + separator.size();
  }
  // The rest after the last separator is a piece even when empty: "a-" gives "a" and "".
  AddPiece(out, text.substr(start), options);
  return out;
}

std::vector<std::string> SplitAny(std::string_view text, std::string_view separatorChars,
                                  SplitOptions options) {
  auto isSeparator = [&](const Utf8CodePoint& cp) {
    // Ill-formed bytes never separate; they stay inside their piece.
    if (!cp.valid) return false;
    if (separatorChars.empty()) return IsWhiteSpace(cp.value);
    bool found = false;
    ForEachCodePoint(separatorChars, [&](const Utf8CodePoint& member, std::size_t) {
      if (member.valid && member.value == cp.value) found = true;
    });
    return found;
  };

  std::vector<std::string> out;
  std::size_t start = 0;
  ForEachCodePoint(text, [&](const Utf8CodePoint& cp, std::size_t pos) {
    if (isSeparator(cp)) {
      AddPiece(out, text.substr(start, pos - start), options);
      start = pos + cp.length;
    }
  });
  AddPiece(out, text.substr(start), options);
  return out;
}

}  // namespace hybrid
