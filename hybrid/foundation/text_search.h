// Ordinal searching and replacing with the managed runtime's rules:
// String.Replace (ordinal), and StartsWith / LastIndexOf with
// StringComparison.OrdinalIgnoreCase.
//
//   ReplaceOrdinal("a b#c", " ", "%20")                      -> "a%20b#c"
//   StartsWithOrdinalIgnoreCase("assets/x", "Assets")        -> true
//   Utf16LastIndexOfOrdinalIgnoreCase("a/resources/b", "Resources/") -> 2
//
// Replacing works on the UTF-8 bytes, which for well-formed text is the same
// as working on UTF-16 units (UTF-8 never matches inside a character);
// ill-formed bytes are kept as they are. The case-insensitive forms compare
// code point by code point after upper-casing both sides (text_case.h), and
// positions are counted in UTF-16 code units (text_utf16.h). Pure functions;
// any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hybrid {

// Every non-overlapping occurrence of oldValue, left to right, replaced by
// newValue. An empty oldValue throws std::invalid_argument.
std::string ReplaceOrdinal(std::string_view text, std::string_view oldValue, std::string_view newValue);

// True when text begins with value, ignoring case (an empty value is always
// found).
bool StartsWithOrdinalIgnoreCase(std::string_view text, std::string_view value);

// Position in UTF-16 units of the last occurrence of value, ignoring case;
// -1 when there is none. An empty value is found at the text's length.
std::ptrdiff_t Utf16LastIndexOfOrdinalIgnoreCase(std::string_view text, std::string_view value);

}  // namespace hybrid
