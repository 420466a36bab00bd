/*
 * Gives the line parsers one entry sequence, clearing old parts before _Parse can fail.
 */
#include "hybrid/channel/ini/ini_component.h"

#include "hybrid/foundation/text_trim.h"

namespace hybrid {

bool IniComponent::Parse(std::string& info, bool trim) {
  Clear();
  if (trim) info = Trim(info);
  return _Parse(info);
}

}  // namespace hybrid
