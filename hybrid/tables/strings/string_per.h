// CStringPer: a plain record of texts by integer key, for the game code.
#pragma once

#include <string>
#include <unordered_map>

namespace hybrid {

struct CStringPer {
  std::unordered_map<int, std::string> m_mString;
};

}  // namespace hybrid
