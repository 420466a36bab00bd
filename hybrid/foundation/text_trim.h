// Trimming with the managed runtime's rules (String.Trim, TrimStart, TrimEnd).
//
// Without a character set the white-space class of IsWhiteSpace()
// (text_unicode.h) is trimmed, which includes U+0085, U+00A0, U+2000..U+200A
// and U+3000 but not U+FEFF. A character set is given as UTF-8 text whose
// every code point is a member; an empty set means white space, as in the
// managed runtime. Work is done per code point, so a multi-byte character is
// never cut in half. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace hybrid {

std::string Trim(std::string_view text);
std::string TrimStart(std::string_view text);
std::string TrimEnd(std::string_view text);

std::string Trim(std::string_view text, std::string_view trimChars);
std::string TrimStart(std::string_view text, std::string_view trimChars);
std::string TrimEnd(std::string_view text, std::string_view trimChars);

// The trimmed part as a view into `text` (no copy; keep `text` alive).
std::string_view TrimView(std::string_view text);
std::string_view TrimView(std::string_view text, std::string_view trimChars);
std::string_view TrimStartView(std::string_view text);
std::string_view TrimEndView(std::string_view text);

// True for the empty text and for text made only of white space
// (String.IsNullOrWhiteSpace for a non-null text).
bool IsWhiteSpaceOnly(std::string_view text);

}  // namespace hybrid
