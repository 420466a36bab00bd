// The preference file is read back from disk at every start, so it holds
// whatever a crash, a full disk or another program left: any text reads as
// values or as no preference file, never a crash; what it gives, written
// again, reads back as the same values (texts that are valid UTF-8), and
// what is written is a preference file again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "host/platform/prefs_file.h"

namespace {

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

bool Same(const host::prefs_file::Value& a, const host::prefs_file::Value& b) {
  if (a.index() != b.index()) return false;
  if (const float* f = std::get_if<float>(&a)) {
    const float g = std::get<float>(b);
    return (std::isnan(*f) && std::isnan(g)) || *f == g;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto content = host::prefs_file::Read(text);
  if (!content) return 0;
  if (content->skipped < 0) __builtin_trap();
  const std::string written = host::prefs_file::Write(content->values);
  const auto back = host::prefs_file::Read(written);
  if (!back || back->skipped != 0) __builtin_trap();
  bool keysValid = true;
  for (const auto& [key, value] : content->values) {
    if (!ValidUtf8(key)) {
      keysValid = false;  // two such keys may be written as one
      continue;
    }
    if (const std::string* s = std::get_if<std::string>(&value); s && !ValidUtf8(*s)) continue;
    auto it = back->values.find(key);
    if (it == back->values.end() || !Same(it->second, value)) __builtin_trap();
  }
  if (keysValid && back->values.size() != content->values.size()) __builtin_trap();
  return 0;
}
