// Splitting text into pieces with the managed runtime's String.Split rules.
//
//   Split("a--b", '-')                              -> {"a", "", "b"}
//   Split("a--b", '-', SplitOptions::RemoveEmptyEntries) -> {"a", "b"}
//   Split("", '-')                                  -> {""}
//   Split("", '-', SplitOptions::RemoveEmptyEntries)     -> {}
//
// Separators are a single character (a code point), a string (matched
// ordinally; an empty separator leaves the text whole), or any character of
// a set given as UTF-8 text (an empty set means white space, as in the
// managed runtime). TrimEntries trims every piece of white space
// (text_trim.h); together with RemoveEmptyEntries a piece that is empty after
// trimming is dropped. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hybrid {

enum class SplitOptions : unsigned {
  None = 0,
  RemoveEmptyEntries = 1,
  TrimEntries = 2,
};

constexpr SplitOptions operator|(SplitOptions a, SplitOptions b) {
  return static_cast<SplitOptions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

constexpr bool HasOption(SplitOptions set, SplitOptions option) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(option)) != 0;
}

std::vector<std::string> Split(std::string_view text, char32_t separator,
                               SplitOptions options = SplitOptions::None);

std::vector<std::string> Split(std::string_view text, std::string_view separator,
                               SplitOptions options = SplitOptions::None);

std::vector<std::string> SplitAny(std::string_view text, std::string_view separatorChars,
                                  SplitOptions options = SplitOptions::None);

}  // namespace hybrid
