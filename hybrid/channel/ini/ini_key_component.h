// The key of a key-value line: the text as given (trimmed by Parse when
// asked). Every text is a key.
#pragma once

#include <string>

#include "hybrid/channel/ini/ini_component.h"

namespace hybrid {

class IniKeyComponent : public IniComponent {
 public:
  bool _Parse(std::string& info) override;
  void Clear() override;

  const std::string& GetKey() const { return m_strKey; }

 private:
  std::string m_strKey;
};

}  // namespace hybrid
