/*
 * Subscribes to the input camera on construction, turns each text argument into a typed value, and
 * forwards it to m_dgOnNotify under the enum value whose name matches.
 */
#include "hybrid/screens/adaptation/logic_ixx_ui_camera.h"

#include <charconv>
#include <cmath>

#include "host/ui/ui_camera.h"
#include "host/ui/ui_scroll_view.h"

namespace hybrid {

namespace {

// The notification's argument as the object the game's handlers expect.
std::any ArgumentOf(std::string_view name, const std::string& text) {
  // Case matters: "True" gives true, while "true" or an empty text gives false.
  if (name == "OnHover" || name == "OnPress" || name == "OnSelect") return text == "True";
  if (name == "OnDrag") {
    host::Vector2 d;
    // A drag or scroll argument that does not parse falls through and arrives as text, so handlers
    // must check the type held.
    if (host::ui::ParseDragDelta(text, d)) return d;
  }
  if (name == "OnScroll") {
    float v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc() && std::isfinite(v)) return v;
  }
  if (text.empty()) return {};
  return text;
}

}  // namespace

CLogicIXXUICamera::CLogicIXXUICamera() {
  token_ = host::ui::UICamera::onNotify().Add(
      [this](host::GameObject* go, const std::string& name, const std::string& argument) {
        ReceiveUICameraNotify(go, name, ArgumentOf(name, argument));
      });
}

// The subscribed lambda captures this, so it must be removed before the object goes.
CLogicIXXUICamera::~CLogicIXXUICamera() { host::ui::UICamera::onNotify().Remove(token_); }

void CLogicIXXUICamera::ReceiveUICameraNotify(host::GameObject* go, std::string_view funcName, const std::any& obj) {
  for (const auto& e : EnumNames<EM_MessageName>::entries) {
    if (e.name != funcName) continue;
    if (m_dgOnNotify) {
      auto keep = m_dgOnNotify;  // the handler may replace itself
      keep(go, e.value, obj);
    }
    return;
  }
}

}  // namespace hybrid
