// UIRootEx: the game's UI root, scaling the whole UI for portrait screens
// and wide aspect ratios.
//
// activeHeight: the screen height (at least 2; manualHeight with the
// Constrained scaling style); with m_bCareWidth it becomes
// h / (screen width / (screen height / initial height x initial width)),
// truncated (with the default initial size (1, 1): h x height / width), so a
// wider screen than the initial size shows more height units; then clamped
// to [minimumHeight, maximumHeight].
//
// UpdateScale: without m_bUsingScale_ScreenPortrait the toolkit root's own
// scaling. With it, for h = activeHeight (nothing when h <= 0): the portrait
// factor p is height / width on a screen at least as high as wide, else 1;
// the root's scale is x = y = p x 2 / h x m_fScale and
// z = p x 2 / (fixHeight when above 0, else h) x m_fScale. A scale within
// 0.0001 of the current one in every component is left alone; otherwise it
// is set and, with updateAnchors, "UpdateAnchors" is sent below the root.
// Main thread only.
#pragma once

#include "host/ui/ui_root.h"

namespace hybrid {

class UIRootEx : public host::ui::UIRoot {
  HOST_COMPONENT(UIRootEx, host::ui::UIRoot)

 public:
  UIRootEx();

  bool m_bCareWidth = true;
  host::Vector2 m_vInitialSize{1, 1};
  bool m_bUsingScale_ScreenPortrait = false;
  int fixHeight = 720;
  float m_fScale = 1;

  int activeHeight() const override;
  void UpdateScale(bool updateAnchors = true) override;

  void Fields(host::FieldVisitor& f) override;
};

}  // namespace hybrid
