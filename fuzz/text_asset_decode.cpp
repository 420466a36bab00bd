// Text assets decode whatever bytes a file holds: the result is always valid
// UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "host/assets/asset.h"

namespace {
bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // n counts the continuation bytes the lead byte announces: 0xC3 gives 1, 0xE2 gives 2, and a
    // stray 0x80 gives -1.
    int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // With n = 2, three bytes must remain, so a sequence cut off at the end fails before s[i + k]
    // could read past it.
    if (n < 0 || s.size() - i <= static_cast<size_t>(n)) return false;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(n) + 1;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = host::DecodeTextBytes(std::span<const uint8_t>(data, size));
  if (!ValidUtf8(text)) std::abort();
  return 0;
}
