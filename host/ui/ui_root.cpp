/*
 * Turns the screen size and the scaling settings into a height in UI units, and that height into
 * the object's uniform scale. Scale, unit-per-pixel ratio and screen rectangle all derive from
 * activeHeight, so an override of it, or of the hooks it reads, carries through to them. When the
 * scale changes, a message walk tells the hierarchy to lay itself out again.
 */
#include "host/ui/ui_root.h"

#include <algorithm>
#include <cmath>

#include "host/platform/application.h"

namespace host::ui {

UIRoot::Scaling UIRoot::activeScaling() const {
  if (scalingStyle == Scaling::ConstrainedOnMobiles)
    return Application::isMobilePlatform() ? Scaling::Constrained : Scaling::Flexible;
  return scalingStyle;
}

Vector2 UIRoot::screenSize() const {
  return {static_cast<float>(Application::screenWidth()), static_cast<float>(Application::screenHeight())};
}

int UIRoot::activeHeight() const {
  Vector2 screen = screenSize();
  // Returns before the aspect division; the floor of 2 keeps the height positive for UpdateScale.
  if (screen.x <= 0 || screen.y <= 0) return std::max(minimumHeight, 2);
  const float aspect = screen.x / screen.y;
  if (activeScaling() == Scaling::Flexible) {
    if (screen.y < static_cast<float>(minimumHeight)) {
      screen.y = static_cast<float>(minimumHeight);
      screen.x = screen.y * aspect;
    } else if (screen.y > static_cast<float>(maximumHeight)) {
      screen.y = static_cast<float>(maximumHeight);
      screen.x = screen.y * aspect;
    }
    const float h = shrinkPortraitUI && screen.y > screen.x ? screen.y / aspect : screen.y;
    return static_cast<int>(std::lround(h));
  }
  // Without a positive manualHeight both aspects are equal, so the comparisons below come out
  // false.
  const float initialAspect = manualHeight > 0 ? static_cast<float>(manualWidth) / static_cast<float>(manualHeight) : aspect;
  const int byWidth = static_cast<int>(std::lround(static_cast<float>(manualWidth) / aspect));
  // With 1280 x 720 on a 1024 x 768 screen, byWidth is 960: fitting both picks 960, filling picks
  // 720.
  if (fitWidth && fitHeight) return aspect > initialAspect ? manualHeight : byWidth;
  if (fitWidth) return byWidth;
  if (fitHeight) return manualHeight;
  return aspect > initialAspect ? byWidth : manualHeight;  // fill the screen
}

float UIRoot::pixelSizeAdjustment() const {
  const Vector2 screen = screenSize();
  return screen.y > 0 ? static_cast<float>(activeHeight()) / screen.y : 1.0f;
}

Rect UIRoot::screenRect() const {
  const Vector2 screen = screenSize();
  const float h = static_cast<float>(activeHeight());
  // A 1920 x 1080 screen at 720 units gives 1280 wide: -640, -360 to 640, 360.
  const float w = screen.y > 0 ? h * screen.x / screen.y : h;
  return {-w / 2, -h / 2, w / 2, h / 2};
}

void UIRoot::UpdateScale(bool updateAnchors) {
  if (!gameObject()) return;
  const int h = activeHeight();
  if (h <= 0) return;
  const float size = 2.0f / static_cast<float>(h);
  Vector3& ls = transform().localScale;
  if (std::abs(ls.x - size) > 0.0001f || std::abs(ls.y - size) > 0.0001f || std::abs(ls.z - size) > 0.0001f) {
    // Written before the broadcast, so handlers already see the new scale.
    ls = {size, size, size};
    if (updateAnchors) Broadcast(*gameObject(), "UpdateAnchors");
  }
}

void UIRoot::Fields(FieldVisitor& f) {
  f("scalingStyle", scalingStyle);
  f("manualWidth", manualWidth);
  f("manualHeight", manualHeight);
  f("minimumHeight", minimumHeight);
  f("maximumHeight", maximumHeight);
  f("fitWidth", fitWidth);
  f("fitHeight", fitHeight);
  f("shrinkPortraitUI", shrinkPortraitUI);
}

void UIRoot::Broadcast(GameObject& object, std::string_view method, const std::string& text) {
  // Objects first collected, so handlers that change the hierarchy do not
  // disturb the walk.
  std::vector<std::shared_ptr<GameObject>> objects{object.shared()};
  // Indexed because push_back may reallocate the vector; parents come before their children.
  for (size_t i = 0; i < objects.size(); ++i)
    for (GameObject* child : objects[i]->transform().children()) objects.push_back(child->shared());
  for (auto& o : objects) {
    if (o->IsDestroyed()) continue;
    // The copy keeps components alive while handlers add or remove some; those added meanwhile
    // miss this message.
    std::vector<std::shared_ptr<Component>> comps(o->components().begin(), o->components().end());
    for (auto& c : comps)
      if (!c->IsDestroyed()) c->ReceiveMessage(method, text);
  }
}

UIRoot* UIRoot::Find(const GameObject& object) {
  // Starts at the object itself, so the nearest root wins when roots are nested.
  for (const GameObject* o = &object; o; o = o->transform().parent())
    if (auto* r = o->GetComponent<UIRoot>()) return r;
  return nullptr;
}

}  // namespace host::ui
