/*
 * Registers this component as a mover of the UIPanel found for its object, and keeps the object's
 * inverse world matrix and its position in panel space. UpdateSelf detects movement and refreshes
 * both; FindAllChild gives the panel's widgets a weak reference back.
 */
#include "hybrid/screens/adaptation/ui_move_panel.h"

#include "host/core/engine.h"
#include "host/ui/ui_widget.h"

namespace hybrid {

namespace {
int FrameNow() { return host::Engine::CurrentOrNull() ? host::Time::frameCount() : 0; }
}  // namespace

void UIMovePanel::Register() {
  if (!gameObject()) return;
  host::ui::UIPanel* p = host::ui::UIPanel::Find(*gameObject(), true);
  if (!p) return;
  p->AddMover(this);
  panel.Set(std::static_pointer_cast<host::ui::UIPanel>(p->shared_from_this()));
  // No frame count equals -1, so the next UpdateTransformMatrix recomputes.
  mMatrixFrame = -1;
}

void UIMovePanel::OnEnable() { Register(); }

void UIMovePanel::OnDisable() {
  if (auto p = panel.Get()) p->RemoveMover(this);
  panel.Reset();
  mMatrixFrame = -1;
}

void UIMovePanel::Update() {
  // Retries each update until a panel is found, also after the earlier one has gone.
  if (!panel.Get() && isActiveAndEnabled()) Register();
}

void UIMovePanel::UpdateTransformMatrix() {
  if (!gameObject()) return;
  const int frame = FrameNow();
  // Without movement, the values are computed at most once per frame.
  if (!mHasMoved && mMatrixFrame == frame) return;
  mMatrixFrame = frame;
  worldToLocal = host::ui::InverseAffine(transform().localToWorldMatrix());
  const host::Vector3 world = transform().position();
  if (auto p = panel.Get())
    m_vOffSet = host::ui::InverseAffine(p->transform().localToWorldMatrix()).MultiplyPoint(world);
  else
    m_vOffSet = world;
}

bool UIMovePanel::UpdateSelf() {
  if (!gameObject()) return false;
  const host::Matrix4x4 now = transform().localToWorldMatrix();
  // The first call counts as movement, having nothing to compare with. The flag is set before the
  // refresh to get past its same-frame check.
  mHasMoved = !haveLast_ || now.m != lastWorld_.m;
  lastWorld_ = now;
  haveLast_ = true;
  UpdateTransformMatrix();
  if (!mHasMoved) return false;
  mHasMoved = false;
  return true;
}

void UIMovePanel::FindAllChild() {
  if (!gameObject()) return;
  auto p = panel.Get();
  std::vector<host::GameObject*> objects{gameObject()};
  // Walks by index because push_back may reallocate the list.
  for (size_t i = 0; i < objects.size(); ++i)
    for (host::GameObject* c : objects[i]->transform().children()) objects.push_back(c);
  host::WeakRef<host::Component> self(std::static_pointer_cast<host::Component>(shared_from_this()));
  for (host::GameObject* o : objects) {
    // Skips objects that belong to another panel, such as one nested below.
    if (host::ui::UIPanel::Find(*o) != p.get()) continue;
    for (const auto& c : o->components())
      if (c->Is<host::ui::UIWidget>()) static_cast<host::ui::UIWidget*>(c.get())->panelMove = self;
  }
}

}  // namespace hybrid
