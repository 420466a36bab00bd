#include "hybrid/channel/ini/ini_comment_component.h"

#include <initializer_list>
#include <string_view>

#include "hybrid/foundation/text_trim.h"

namespace hybrid {

namespace {

// Cuts the line before the first marker that occurs, trying the markers in
// order. The markers are ASCII, so the byte position is exactly where the
// managed runtime's UTF-16 position would cut.
bool CutAtFirstMarker(std::string& info, std::initializer_list<std::string_view> markers) {
  if (info.empty()) return true;
  for (std::string_view marker : markers) {
    const std::size_t at = info.find(marker);
    if (at != std::string::npos) {
      info.resize(at);
      break;
    }
  }
  return IsWhiteSpaceOnly(info);
}

}  // namespace

bool IniCommentComponent::_Parse(std::string& info) { return CutAtFirstMarker(info, {"//", "--"}); }

bool IniCommentComponent2::_Parse(std::string& info) { return CutAtFirstMarker(info, {"--"}); }

}  // namespace hybrid
