// Fault-switch patterns and request paths of the development server: input
// is "pattern NUL path". Matching never crashes or stalls, the glob agrees
// with a plain table-filling matcher, and a pattern without wildcards is a
// prefix test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/path_pattern.h"

namespace {

bool ReferenceGlob(std::string_view p, std::string_view t) {
  // m[j]: pattern prefix of length i matches text prefix of length j.
  std::vector<char> m(t.size() + 1, 0), next(t.size() + 1, 0);
  m[0] = 1;
  for (std::size_t i = 1; i <= p.size(); ++i) {
    const char pc = p[i - 1];
    next[0] = pc == '*' && m[0];
    for (std::size_t j = 1; j <= t.size(); ++j) {
      if (pc == '*') next[j] = m[j] || next[j - 1];
      else next[j] = m[j - 1] && (pc == '?' || pc == t[j - 1]);
    }
    m.swap(next);
  }
  return m[t.size()] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view pattern = input.substr(0, cut);
  const std::string_view path = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  const bool glob = devserver::GlobMatches(pattern, path);
  if (pattern.size() * path.size() <= 1u << 20 && glob != ReferenceGlob(pattern, path)) std::abort();

  const devserver::PathPattern compiled{std::string(pattern)};
  const bool matches = compiled.Matches(path);
  if (pattern.find_first_of("*?") != std::string_view::npos) {
    if (matches != glob) std::abort();
  } else if (matches != (path.substr(0, pattern.size()) == pattern)) {
    std::abort();
  }
  if (!devserver::GlobMatches(path, path) && path.find_first_of("*?") == std::string_view::npos) std::abort();
  if (!devserver::PathPattern().Matches(path)) std::abort();
  return 0;
}
