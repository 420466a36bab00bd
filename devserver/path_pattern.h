// Path patterns of the development server: which request paths a fault
// switch applies to and which requests a test counts.
//
// A pattern with a wildcard is a glob over the whole decoded request path
// ("*" any run of characters, "/" included; "?" exactly one character), so
// "*.zip" matches "/ab_ad/Res/1.0.1.zip". A pattern without wildcards is a
// prefix: "/ab_ad/Res/" matches everything below that folder. The empty
// pattern matches every path. Pure value type, any thread.
#pragma once

#include <string>
#include <string_view>

namespace devserver {

class PathPattern {
 public:
  PathPattern() = default;
  explicit PathPattern(std::string pattern);

  bool Matches(std::string_view path) const;
  const std::string& text() const { return m_pattern; }

 private:
  std::string m_pattern;
  bool m_glob = false;
};

// The glob match alone ("*" and "?"), without the prefix rule.
bool GlobMatches(std::string_view pattern, std::string_view text);

}  // namespace devserver
