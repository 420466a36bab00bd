// The line parsers of the sectioned text files (the common configuration,
// URL.txt, Update.ini, Notice.ini). Each parser recognises one kind of line
// and, where it does, keeps its parts; callers keep the current section
// themselves:
//
//   for each line:
//     IniCommentComponent2.Parse(line, true)  -> comment: skip the line
//     IniSessionComponent.Parse(line, true)   -> header: a new current section
//     otherwise the line is a value of the current section
//
// The parsers change the line they are given (trimmed, comments cut off), so
// later parsers see the cleaned line. Plain objects: one thread at a time.
#pragma once

#include <string>

namespace hybrid {

class IniComponent {
 public:
  IniComponent() = default;
  IniComponent(const IniComponent&) = default;
  IniComponent& operator=(const IniComponent&) = default;
  virtual ~IniComponent() = default;

  // Clear(), then trims `info` in place (white space, as String.Trim) when
  // `trim` is set, then _Parse on the line.
  bool Parse(std::string& info, bool trim);

  // True when the line is of this parser's kind; may change the line.
  virtual bool _Parse(std::string& info) = 0;
  // Forgets the parts of the last line (nothing in the base).
  virtual void Clear() {}
};

}  // namespace hybrid
