// UIWindow: shows the renderer's frames in a desktop window (SDL2) and feeds
// the window's mouse, touch, wheel and key input to the input camera.
//
// Open makes a window when a display exists (DISPLAY or WAYLAND_DISPLAY set,
// or a video driver chosen with SDL_VIDEODRIVER); without one it answers
// null and logs "UIWindow: no display, running headless", and the program
// goes on without a window (PNG screenshots still work). Open refuses sizes
// outside 1..16384.
//
// Present copies the image into the window, scaled to the window's size; a
// frame that redrew nothing (UIRenderer::redrawnPixels() == 0) after a
// presented one is not copied again. PumpEvents takes the pending events:
// pointer positions are turned into the image's pixels (the screen the UI
// camera works in), the left button and single touches press and release,
// the wheel scrolls, keys arrive as "OnKey" with SDL's key name; the mouse
// events SDL makes from touches are ignored (touches come once). It answers
// false once the window was asked to close.
//
// AttachTo runs all of it from an engine's frames: input in the network
// phase (before Update), Render of `root` and Present in the render phase;
// closing the window quits the engine. Main thread only; one window at a
// time per process (SDL's video system is process-wide).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/core/math.h"

namespace host {
class Engine;
class GameObject;
}  // namespace host

namespace host::ui {

class UICamera;
class UIRenderer;

class UIWindow {
 public:
  static std::unique_ptr<UIWindow> Open(const std::string& title, int width, int height);
  // Whether Open would find a display.
  static bool DisplayAvailable();
  ~UIWindow();
  UIWindow(const UIWindow&) = delete;
  UIWindow& operator=(const UIWindow&) = delete;

  void Present(const UIRenderer& image);
  bool PumpEvents(UICamera* camera);
  bool closeRequested() const { return closed_; }
  // The window's size in pixels.
  int width() const;
  int height() const;
  // The last presented pixel (x, y) of the window as straight RGBA, read
  // back from the window's own surface; zeros outside.
  std::array<uint8_t, 4> ShownPixel(int x, int y) const;
  int presentedFrames() const { return presented_; }

  // Puts a left click at an image pixel into the window's event queue, as
  // the system would (tests, scripted runs); it is handled by PumpEvents.
  void PushSyntheticClick(Vector2 imagePixel);
  // The same for a key (an SDL key name, "Return").
  void PushSyntheticKey(const std::string& keyName);

  // Drives the window from the engine's frames (see above); Detach, or the
  // window's destruction, removes the hooks. The renderer, root and camera
  // must outlive the attachment.
  void AttachTo(Engine& engine, GameObject& root, UIRenderer& renderer, UICamera* camera);
  void Detach();

 private:
  struct Impl;
  UIWindow();
  std::unique_ptr<Impl> impl_;
  bool closed_ = false;
  int presented_ = 0;
};

}  // namespace host::ui
