/*
 * Turns the screen size into a height in UI units, and that height into the root's scale. In
 * portrait mode UpdateScale asks activeHeight afresh on each call, so the width correction and the
 * clamping feed straight into the scale. The anchors are told only when the scale was really
 * changed.
 */
#include "hybrid/screens/adaptation/ui_root_ex.h"

#include <algorithm>
#include <cmath>

namespace hybrid {

UIRootEx::UIRootEx() {
  fitHeight = true;
  manualWidth = 1280;
  manualHeight = 720;
  minimumHeight = 320;
  maximumHeight = 1536;
}

int UIRootEx::activeHeight() const {
  const host::Vector2 screen = screenSize();
  float h = std::max(2.0f, screen.y);
  if (activeScaling() == Scaling::Constrained) h = static_cast<float>(manualHeight);
  if (m_bCareWidth && screen.x > 0 && screen.y > 0 && m_vInitialSize.x > 0 && m_vInitialSize.y > 0) {
    // On a 1440 x 720 screen with initial size (1, 1) this is 720, the ratio is 2 and a height of
    // 720 becomes 360.
    const double initialWidthOnScreen = static_cast<double>(screen.y) / m_vInitialSize.y * m_vInitialSize.x;
    const double widthRatio = static_cast<double>(screen.x) / initialWidthOnScreen;
    if (widthRatio > 0 && std::isfinite(widthRatio)) h = static_cast<float>(std::trunc(h / widthRatio));
  }
  // The cap comes before the cast because converting a float too large for int is undefined. The
  // inner max keeps the upper bound from falling below the lower one, which std::clamp requires.
  const int clamped = std::clamp(static_cast<int>(std::min(h, 1e9f)), minimumHeight, std::max(minimumHeight, maximumHeight));
  return clamped;
}

void UIRootEx::UpdateScale(bool updateAnchors) {
  if (!m_bUsingScale_ScreenPortrait) {
    UIRoot::UpdateScale(updateAnchors);
    return;
  }
  if (!gameObject()) return;
  const int h = activeHeight();
  if (h <= 0) return;
  const host::Vector2 screen = screenSize();
  const float p = screen.x > 0 && screen.y >= screen.x ? screen.y / screen.x : 1.0f;
  const float xy = p * 2.0f / static_cast<float>(h) * m_fScale;
  const float z = p * 2.0f / static_cast<float>(fixHeight > 0 ? fixHeight : h) * m_fScale;
  host::Vector3& ls = transform().localScale;
  if (std::abs(ls.x - xy) > 0.0001f || std::abs(ls.y - xy) > 0.0001f || std::abs(ls.z - z) > 0.0001f) {
    ls = {xy, xy, z};
    if (updateAnchors) Broadcast(*gameObject(), "UpdateAnchors");
  }
}

void UIRootEx::Fields(host::FieldVisitor& f) {
  UIRoot::Fields(f);
  f("m_bCareWidth", m_bCareWidth);
  f("m_vInitialSize", m_vInitialSize);
  f("m_bUsingScale_ScreenPortrait", m_bUsingScale_ScreenPortrait);
  f("fixHeight", fixHeight);
  f("m_fScale", m_fScale);
}

}  // namespace hybrid
