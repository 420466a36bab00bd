// The value of a key-value line: the whole text, and its pieces between
// separators (empty pieces dropped). A value without any piece (empty or
// only separators) does not parse.
//
// GetValue(lower, upper): with lower 0 and upper -1 the whole text as it
// stood; otherwise upper -1 means the last piece, and when
// 0 <= lower <= upper < number of pieces the pieces lower..upper joined by
// one separator each; any other range gives the empty text.
//
//   value "a b  c" (separator " "): GetValue(1, -1) -> "b c",
//                                   GetValue(0, -1) -> "a b  c"
#pragma once

#include <string>
#include <vector>

#include "hybrid/channel/ini/ini_component.h"

namespace hybrid {

class IniValueComponent : public IniComponent {
 public:
  explicit IniValueComponent(char32_t chSep) : m_chSep(chSep) {}

  bool _Parse(std::string& info) override;
  void Clear() override;

  std::string GetValue(int lower = 0, int upper = -1) const;

  char32_t GetSeparator() const { return m_chSep; }
  const std::string& GetValueWithoutSplit() const { return m_strValueWithoutSplit; }
  const std::vector<std::string>& GetPieces() const { return m_vtValue; }

 private:
  char32_t m_chSep;
  std::string m_strValueWithoutSplit;
  std::vector<std::string> m_vtValue;
};

}  // namespace hybrid
