// The scanning primitives both table loaders share: cutting table text into
// lines at LF and CR, cutting a line at tabs, and the small tests on a line
// or cell ("//" comments, a leading byte-order mark).
//
// Everything works on views into one kept text and never allocates per
// character: line breaks are found eight bytes at a time, tabs with memchr.
// The text is UTF-8; LF, CR, tab and "/" are single bytes that never occur
// inside a multi-byte character, so byte positions are safe cut points.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hybrid::tbl_scan {

// Position of the first LF or CR at or after `pos`, or text.size().
std::size_t FindLineBreak(std::string_view text, std::size_t pos);

// Calls fn(line) for every non-empty line of the text in order (the text cut
// at every LF and every CR, empty pieces dropped).
template <class Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos < n) {
    const std::size_t end = FindLineBreak(text, pos);
    if (end > pos) fn(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

// The text begins with "//".
inline bool IsComment(std::string_view s) { return s.size() >= 2 && s[0] == '/' && s[1] == '/'; }

// The line begins with a tab.
inline bool BeginsWithTab(std::string_view s) { return !s.empty() && s[0] == '\t'; }

// Every tab-separated piece of the line, empty ones included (the managed
// String.Split('\t')): "a\t\tb\t" gives {"a", "", "b", ""}. `out` is
// cleared first and keeps its capacity.
void SplitTabs(std::string_view line, std::vector<std::string_view>& out);

// Only the non-empty tab-separated pieces ("A\t\tB\t" gives {"A", "B"}).
void SplitTabsNonEmpty(std::string_view line, std::vector<std::string_view>& out);

// The name without one leading U+FEFF.
std::string_view WithoutByteOrderMark(std::string_view name);

// The cell cut at its first "//".
std::string_view CutAtComment(std::string_view cell);

}  // namespace hybrid::tbl_scan
