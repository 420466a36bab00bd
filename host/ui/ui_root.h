// UIRoot: the top of a UI hierarchy; scales it to the screen.
//
// Widgets are laid out in virtual pixels; the root picks how many of them
// the screen is high (activeHeight) and scales its object by 2 / activeHeight,
// so the whole screen height is two world units (the UI camera's view).
//
//   Flexible     activeHeight is the screen height in pixels (pixel-perfect),
//                clamped to [minimumHeight, maximumHeight]; with
//                shrinkPortraitUI a portrait screen uses its width instead.
//   Constrained  the layout keeps a fixed size of manualWidth x manualHeight:
//                fitHeight alone keeps the height fixed (manualHeight);
//                fitWidth alone keeps the width (manualWidth / aspect); both
//                fit the whole size inside the screen, neither fill it.
//   ConstrainedOnMobiles  Constrained on mobile platforms, Flexible elsewhere.
//
// The screen is the application's screen size (Application::screenWidth and
// screenHeight). Update re-scales every frame; a changed scale sends
// "UpdateAnchors" to every component below the root. activeHeight,
// UpdateScale, activeScaling and screenSize are the hooks a derived root
// overrides. Main thread only.
#pragma once

#include <string_view>

#include "host/core/component.h"
#include "host/core/game_object.h"
#include "host/ui/ui_geometry.h"

namespace host::ui {

class UIRoot : public Component {
  HOST_COMPONENT(UIRoot, Component)

 public:
  enum class Scaling { Flexible, Constrained, ConstrainedOnMobiles };

  Scaling scalingStyle = Scaling::Flexible;
  int manualWidth = 1280;
  int manualHeight = 720;
  int minimumHeight = 320;
  int maximumHeight = 1536;
  bool fitWidth = false;
  bool fitHeight = true;
  bool shrinkPortraitUI = false;

  virtual Scaling activeScaling() const;
  // The height of the screen in UI units.
  virtual int activeHeight() const;
  // The screen size in pixels.
  virtual Vector2 screenSize() const;
  // UI units per screen pixel.
  float pixelSizeAdjustment() const;
  // The screen's rectangle in the root's local space (centred on it).
  Rect screenRect() const;
  // Sets the scale from activeHeight when it differs by more than 0.0001;
  // then, when updateAnchors, sends "UpdateAnchors" below the root.
  virtual void UpdateScale(bool updateAnchors = true);

  void Fields(FieldVisitor& f) override;
  void Awake() override { UpdateScale(false); }
  void Update() override { UpdateScale(true); }

  // Runs `method` on every component of `object` and of every object below
  // it (components without a handler ignore it); inactive objects included.
  static void Broadcast(GameObject& object, std::string_view method, const std::string& text = {});
  // The root above `object` (or on it), or null.
  static UIRoot* Find(const GameObject& object);
};

NLOHMANN_JSON_SERIALIZE_ENUM(UIRoot::Scaling, {{UIRoot::Scaling::Flexible, "Flexible"},
                                               {UIRoot::Scaling::Constrained, "Constrained"},
                                               {UIRoot::Scaling::ConstrainedOnMobiles, "ConstrainedOnMobiles"}})

}  // namespace host::ui
