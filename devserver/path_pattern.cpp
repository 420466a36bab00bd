#include "devserver/path_pattern.h"

namespace devserver {

PathPattern::PathPattern(std::string pattern)
    : m_pattern(std::move(pattern)), m_glob(m_pattern.find_first_of("*?") != std::string::npos) {}

bool PathPattern::Matches(std::string_view path) const {
  if (m_glob) return GlobMatches(m_pattern, path);
  return path.substr(0, m_pattern.size()) == m_pattern;
}

bool GlobMatches(std::string_view pattern, std::string_view text) {
  // Iterative match with one back-tracking point: the latest "*" and the text
  // position it currently stands for. Linear in practice, no recursion.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starText = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace devserver
