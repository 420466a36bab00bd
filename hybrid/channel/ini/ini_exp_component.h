// A key-value line, "key = value words": the line is split at "=" with
// empty pieces dropped and must give exactly two pieces, the key and the
// value, each parsed trimmed; the value's pieces are separated by " ". So
// "a = b = c" is no expression (three pieces), while "a == b" is one (the
// empty piece between the signs is dropped). An empty line is none.
//
// Two expressions are equal only when they are the same object; the hash of
// an expression is the string hash of its key (string_hash.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hybrid/channel/ini/ini_component.h"
#include "hybrid/channel/ini/ini_key_component.h"
#include "hybrid/channel/ini/ini_value_component.h"

namespace hybrid {

class IniExpComponent : public IniComponent {
 public:
  IniExpComponent() : m_Value(U' ') {}

  bool _Parse(std::string& info) override;

  const std::string& GetKey() const { return m_Key.GetKey(); }
  // The empty text when `key` is not this expression's key (ordinal);
  // otherwise the value's GetValue(lower, upper).
  std::string GetValue(std::string_view key, int lower = 0, int upper = -1) const;

  const IniKeyComponent& Key() const { return m_Key; }
  const IniValueComponent& Value() const { return m_Value; }

  // Identity: the same object.
  bool Equals(const IniExpComponent& other) const { return this == &other; }
  std::int32_t GetHashCode() const;

 private:
  IniKeyComponent m_Key;
  IniValueComponent m_Value;
};

}  // namespace hybrid
