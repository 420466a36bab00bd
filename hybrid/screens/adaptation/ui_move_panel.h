// UIMovePanel: a mover that lets the widgets of a panel follow a moving
// sub-object of it.
//
// While enabled it is registered with the panel its object belongs to (the
// toolkit's panel search, which makes a panel on the UI root when there is
// none); disabled, it leaves it. An enabled, active mover that lost its panel
// looks for one again every frame. UpdateTransformMatrix stores, at most once
// a frame unless it has moved, its world-to-local matrix and its position in
// the panel's local space (m_vOffSet, read through OffSet). UpdateSelf notes
// whether its transform changed since the last call, updates the matrix and
// answers true when it changed. FindAllChild makes it the panelMove of every
// widget at or below it that belongs to the same panel. Main thread only.
#pragma once

#include "host/core/component.h"
#include "host/core/game_object.h"
#include "host/ui/ui_panel.h"

namespace hybrid {

class UIMovePanel : public host::Component {
  HOST_COMPONENT(UIMovePanel, host::Component)

 public:
  host::WeakRef<host::ui::UIPanel> panel;
  int mMatrixFrame = -1;
  bool mHasMoved = false;
  host::Matrix4x4 worldToLocal{};
  host::Vector3 m_vOffSet{};

  const host::Vector3& OffSet() const { return m_vOffSet; }
  host::GameObject* cachedGameObject() const { return gameObject(); }
  host::Transform* cachedTransform() const { return gameObject() ? &transform() : nullptr; }

  bool UpdateSelf();
  void UpdateTransformMatrix();
  void FindAllChild();

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  void Register();
  host::Matrix4x4 lastWorld_{};
  bool haveLast_ = false;
};

}  // namespace hybrid
