// Culture-independent case mapping (ToLowerInvariant / ToUpperInvariant) and
// the ordinal case-insensitive comparison (StringComparison.OrdinalIgnoreCase).
//
// Mapping is the simple one-to-one Unicode case mapping per code point, with
// the invariant culture's exception that U+0130 is not lower-cased and U+0131
// is not upper-cased (so "İ" never turns into "i"). ASCII takes a fast path;
// other code points use the C library's Unicode tables of the built-in
// "C.UTF-8" locale (only ASCII is mapped if that locale is unavailable).
// Ill-formed UTF-8 is kept byte for byte. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace hybrid {

char32_t ToLowerInvariant(char32_t c);
char32_t ToUpperInvariant(char32_t c);

std::string ToLowerInvariant(std::string_view text);
std::string ToUpperInvariant(std::string_view text);

// Equal after upper-casing both sides code point by code point.
bool EqualsOrdinalIgnoreCase(std::string_view a, std::string_view b);

}  // namespace hybrid
