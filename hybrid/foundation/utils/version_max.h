// ALCommonUtility::VersionMax, the comparison of dotted version texts used by
// the server version files, the application-package check and the resource
// update.
//
// A version is two to four non-negative decimal numbers separated by "."
// (major, minor, build, revision; each number as int.Parse reads it, so
// blanks around a number and a leading "+" are accepted). VersionMax(szOld,
// szNew) is true when szNew is the greater version, comparing the parts in
// turn; a missing part is smaller than any present part, so "1.0.0" is
// greater than "1.0". When either text is not a version (null, one part, five
// parts, a non-number, a negative number) the debug log line
// "##VersionMax Error szOld = {0},szNew = {1}" and an error log with the
// reason are written and the answer is true, so an unreadable server version
// counts as newer.
//
// ParseVersionText is the reading alone, without logging. Any thread (the
// logs are thread-safe).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace hybrid {

// A version read from its text: `count` parts (2 to 4) in `parts`; the parts
// beyond count are -1, which makes a missing part compare below any present
// one.
struct VersionNumber {
  std::array<int, 4> parts{-1, -1, -1, -1};
  int count = 0;

  // Negative, zero or positive as this version is smaller, equal or greater.
  int CompareTo(const VersionNumber& other) const;
};

// The version, or the reason the text is none (the managed runtime's
// messages: "Value cannot be null.", "Version string portion was too short or
// too long.", "Input string was not in a correct format.", "Version's
// parameters must be greater than or equal to zero.").
struct VersionParse {
  std::optional<VersionNumber> version;
  std::string error;
};
VersionParse ParseVersionText(const std::optional<std::string>& text);

namespace ALCommonUtility {

bool VersionMax(const std::optional<std::string>& szOld, const std::optional<std::string>& szNew);

}  // namespace ALCommonUtility
}  // namespace hybrid
