// Comment lines. An empty line is a comment. Otherwise the line is cut in
// place before its first comment marker, and it is a comment when what
// remains is blank (empty or white space only); a line without a marker is a
// comment only when it is blank. The text before a marker is kept as it
// stands, blanks included: "key = 1 -- note" becomes "key = 1 ".
//
// IniCommentComponent looks for "//" first and, only when there is none, for
// "--". IniCommentComponent2 knows "--" only (so addresses such as
// "http://host" survive it).
#pragma once

#include <string>

#include "hybrid/channel/ini/ini_component.h"

namespace hybrid {

class IniCommentComponent : public IniComponent {
 public:
  bool _Parse(std::string& info) override;
};

class IniCommentComponent2 : public IniComponent {
 public:
  bool _Parse(std::string& info) override;
};

}  // namespace hybrid
