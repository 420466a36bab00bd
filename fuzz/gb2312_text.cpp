// Game servers send texts as GB2312 bytes (ALCommonUtility's
// SvrBytesToCliString): any bytes decode to well-formed UTF-8 with "?" for
// what cannot be read, and the text decoded, encoded again and decoded once
// more stays the same.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hybrid/foundation/text_gb2312.h"
#include "hybrid/foundation/utils/al_common_utility.h"

namespace {

bool WellFormed(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string text = hybrid::DecodeGb2312(bytes);
  if (!WellFormed(text)) __builtin_trap();
  const auto again = hybrid::EncodeGb2312(text);
  if (hybrid::DecodeGb2312(again) != text) __builtin_trap();
  // The server's form: the text ends at the first zero byte.
  const std::string cut = hybrid::ALCommonUtility::SvrBytesToCliString(bytes);
  if (cut.find('\0') != std::string::npos) __builtin_trap();
  return 0;
}
