// The update files' text decoding (by byte-order mark, UTF-8 without one):
// any bytes give well-formed UTF-8; well-formed UTF-8, after its mark or
// without any, comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hybrid/update/batch/al_update_utils.h"

namespace {

// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
bool WellFormedUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int n;
    std::uint32_t cp;
    // The high bits give n, the continuation bytes that follow, and the low bits start cp: E4 B8
    // AD has n = 2, starts at 4 and ends as 0x4E2D.
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and n more must remain, because the loop below reads s[i + k] without a bounds
    // check.
    if (s.size() - i <= static_cast<std::size_t>(n)) return false;
    for (int k = 1; k <= n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Indexed by n, the smallest code point needing that length: C0 80 passes the bit tests but
    // gives 0, below 0x80, so it is refused as overlong.
    static const std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(n) + 1;
  }
  return true;
}

// Size is tested first, since the view spans mark.size() bytes and the input may be shorter.
bool StartsWith(const uint8_t* data, size_t size, std::string_view mark) {
  return size >= mark.size() && std::string_view(reinterpret_cast<const char*>(data), mark.size()) == mark;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = hybrid::ALUpdateUtils::GetFileText(hybrid::ByteView(data, size));
  if (!WellFormedUtf8(text)) std::abort();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (StartsWith(data, size, "\xEF\xBB\xBF")) {
    // Malformed bytes after the mark need only have given well-formed text, as checked above.
    if (WellFormedUtf8(bytes.substr(3)) && text != bytes.substr(3)) std::abort();
  } else if (!StartsWith(data, size, "\xFE\xFF") && !StartsWith(data, size, "\xFF\xFE")) {
    if (WellFormedUtf8(bytes) && text != bytes) std::abort();
  }
  return 0;
}
