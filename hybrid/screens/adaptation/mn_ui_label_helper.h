// CMNUILabelHelper and CUIClickDelay: data holders the game's screens read.
//
// CMNUILabelHelper lists the string ids a label's text names and the texts
// that replace them; a string id sits in a label text between the markers
// m_strStringID_Start and m_strStringID_End. The game code does the
// substitution. CUIClickDelay holds the delay (seconds) the game puts
// between clicks of a control.
#pragma once

#include <string>
#include <vector>

#include "host/core/component.h"

namespace hybrid {

class CMNUILabelHelper : public host::Component {
  HOST_COMPONENT(CMNUILabelHelper, host::Component)

 public:
  static inline const std::string m_strStringID_Start = "[FuckFuck";
  static inline const std::string m_strStringID_End = "FuckFuck]";

  std::vector<int> m_lstStringID;
  std::vector<std::string> m_lstStringRealValue;

  void Fields(host::FieldVisitor& f) override {
    f("m_lstStringID", m_lstStringID);
    f("m_lstStringRealValue", m_lstStringRealValue);
  }
};

class CUIClickDelay : public host::Component {
  HOST_COMPONENT(CUIClickDelay, host::Component)

 public:
  float m_DelayTime = 2;

  void Fields(host::FieldVisitor& f) override { f("m_DelayTime", m_DelayTime); }
};

}  // namespace hybrid
