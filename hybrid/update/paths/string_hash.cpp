/*
 * Hashes UTF-16 units; UTF-8 text is converted first, so both overloads agree on the same text.
 */
#include "hybrid/update/paths/string_hash.h"

#include <string>

#include "hybrid/foundation/text_utf16.h"

namespace hybrid {

std::int32_t StringHash(std::u16string_view utf16) {
  // Unsigned arithmetic wraps by definition, where signed overflow would be undefined.
  std::uint32_t first = 5381;
  std::uint32_t second = 5381;
  for (std::size_t i = 0; i < utf16.size(); i += 2) {
    if (utf16[i] == 0) break;
    // For "a", first becomes 177573 ^ 97 = 177604 and second stays 5381.
    first = (first * 33u) ^ utf16[i];
    if (i + 1 >= utf16.size() || utf16[i + 1] == 0) break;
    second = (second * 33u) ^ utf16[i + 1];
  }
  return static_cast<std::int32_t>(first + second * 1566083941u);
}

// The explicit view selects the UTF-16 overload; the converted temporary lives until the call
// returns.
std::int32_t StringHash(std::string_view utf8) { return StringHash(std::u16string_view(Utf8ToUtf16(utf8))); }

}  // namespace hybrid
