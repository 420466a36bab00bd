// A section header, "[name]": a line that begins with "[" and ends with "]";
// the name is the text between the first "[" and the first "]" after it
// ("[a]b]" names "a"; "[Server-1.0.2]" names "Server-1.0.2"). The section
// also keeps a list of expressions for callers that collect them.
//
// A line that is not a header leaves the name of the last header (Parse does
// not clear a section).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hybrid/channel/ini/ini_component.h"
#include "hybrid/channel/ini/ini_exp_component.h"

namespace hybrid {

class IniSessionComponent : public IniComponent {
 public:
  bool _Parse(std::string& info) override;

  const std::string& GetName() const { return m_strSessnName; }

  // Appends exp. With bMulti set, an expression object already in the list
  // is not added again and the result is false. A null expression is never
  // added (false).
  bool AddExp(std::shared_ptr<IniExpComponent> exp, bool bMulti);
  // The expression at idx; null outside the list.
  std::shared_ptr<IniExpComponent> GetExp(int idx) const;
  // The first expression with that key (ordinal); null when there is none.
  std::shared_ptr<IniExpComponent> GetExp(std::string_view key) const;
  int GetExpSize() const { return static_cast<int>(m_vtExp.size()); }

 private:
  std::string m_strSessnName;
  std::vector<std::shared_ptr<IniExpComponent>> m_vtExp;
};

}  // namespace hybrid
