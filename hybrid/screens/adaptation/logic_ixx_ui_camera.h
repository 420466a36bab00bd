// CLogicIXXUICamera: the relay of the UI toolkit's input notifications to
// the game.
//
// A plain lazy singleton. While it exists it listens to every notification
// the input camera sends (host::ui::UICamera::onNotify) and passes each one
// through ReceiveUICameraNotify: a name of an EM_MessageName value calls
// m_dgOnNotify (when set) with the object, that value and the argument;
// other names are ignored. The argument is a std::any: a bool for
// "OnHover"/"OnPress" ("True"/"False"), a host::Vector2 for "OnDrag"
// ("dx,dy"), a float for "OnScroll", the text otherwise (empty: no value).
// Destroy() forgets the instance and stops listening. Main thread only.
#pragma once

#include <any>
#include <functional>
#include <string>
#include <string_view>

#include "host/core/game_object.h"
#include "hybrid/foundation/singletons/inst_accessors.h"
#include "hybrid/foundation/text_enum.h"

namespace hybrid {

class CLogicIXXUICamera : public LazyInst<CLogicIXXUICamera> {
 public:
  enum class EM_MessageName : int {
    Invalid = -1,
    OnHover = 0,
    OnPress = 1,
    OnSelect = 2,
    OnClick = 3,
    OnDoubleClick = 4,
    OnDragStart = 5,
    OnDrag = 6,
    OnDragOver = 7,
    OnDragOut = 8,
    OnDragEnd = 9,
    OnTooltip = 10,
    OnScroll = 11,
    OnKey = 12,
    Max = 13,
  };

  CLogicIXXUICamera();
  ~CLogicIXXUICamera();
  CLogicIXXUICamera(const CLogicIXXUICamera&) = delete;
  CLogicIXXUICamera& operator=(const CLogicIXXUICamera&) = delete;

  std::function<void(host::GameObject*, EM_MessageName, const std::any&)> m_dgOnNotify;

  void ReceiveUICameraNotify(host::GameObject* go, std::string_view funcName, const std::any& obj);

  static void Destroy() { ResetInst(); }

 private:
  int token_ = 0;
};

template <>
struct EnumNames<CLogicIXXUICamera::EM_MessageName> {
  using E = CLogicIXXUICamera::EM_MessageName;
  static constexpr EnumEntry<E> entries[] = {
      {E::Invalid, "Invalid"},       {E::OnHover, "OnHover"},         {E::OnPress, "OnPress"},
      {E::OnSelect, "OnSelect"},     {E::OnClick, "OnClick"},         {E::OnDoubleClick, "OnDoubleClick"},
      {E::OnDragStart, "OnDragStart"}, {E::OnDrag, "OnDrag"},         {E::OnDragOver, "OnDragOver"},
      {E::OnDragOut, "OnDragOut"},   {E::OnDragEnd, "OnDragEnd"},     {E::OnTooltip, "OnTooltip"},
      {E::OnScroll, "OnScroll"},     {E::OnKey, "OnKey"},             {E::Max, "Max"},
  };
};

}  // namespace hybrid
