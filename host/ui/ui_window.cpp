/*
 * Opens an SDL window, copies rendered images into its surface and turns SDL events into calls on
 * the UI camera. The size of the last presented image links the two directions: Present records
 * it, and pointer positions are scaled by it, so input refers to the picture the user sees.
 * AttachTo registers two engine hooks that pump events and then render and present; Detach undoes
 * this and also runs first in the destructor, because the hooks hold a plain pointer to the
 * window.
 */
#include "host/ui/ui_window.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/core/engine.h"
#include "host/platform/log.h"
#include "host/ui/ui_camera.h"
#include "host/ui/ui_renderer.h"

namespace host::ui {

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {
constexpr int kMaxWindowSide = 16384;

// The video system's libraries (X11, input methods, the session bus, loaded
// and unloaded by SDL at run time) keep allocations for the life of the
// process that the leak checker cannot see the owner of; they are not ours
// to free.
class ForeignAllocations {
 public:
#if defined(__SANITIZE_ADDRESS__)
  // Leak checking is off between constructor and destructor, so an instance should span just the
  // SDL calls. In other builds the class is empty.
  ForeignAllocations() { __lsan_disable(); }
  ~ForeignAllocations() { __lsan_enable(); }
#endif
};

// A variable set to an empty string counts as not set.
bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}
}  // namespace

// Keeps the SDL types out of the header. Pointer positions are stored in image pixels, not window
// coordinates.
struct UIWindow::Impl {
  SDL_Window* window = nullptr;
  int imageW = 0, imageH = 0;  // the size of the last presented image
  bool copyAgain = true;       // the window needs the image even if unchanged
  SDL_FingerID finger = 0;
  bool fingerDown = false;
  Vector2 pointer{};
  Engine* engine = nullptr;
  // These ids mean something only while `engine` is set.
  int inputHook = 0, renderHook = 0;

  // Scales each axis by itself: with an 800x600 window showing a 1600x1200 image, (400, 300)
  // becomes (800, 600). If a size is not positive the point is returned unchanged, which also
  // avoids dividing by zero.
  Vector2 ToImage(float wx, float wy) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w <= 0 || h <= 0 || imageW <= 0 || imageH <= 0) return {wx, wy};
    return {wx * static_cast<float>(imageW) / static_cast<float>(w), wy * static_cast<float>(imageH) / static_cast<float>(h)};
  }
  // The inverse of ToImage, used to place synthetic clicks.
  Vector2 ToWindow(Vector2 p) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w <= 0 || h <= 0 || imageW <= 0 || imageH <= 0) return p;
    return {p.x * static_cast<float>(w) / static_cast<float>(imageW), p.y * static_cast<float>(h) / static_cast<float>(imageH)};
  }
};

UIWindow::UIWindow() : impl_(std::make_unique<Impl>()) {}

bool UIWindow::DisplayAvailable() {
  return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY") || EnvSet("SDL_VIDEODRIVER");
}

std::unique_ptr<UIWindow> UIWindow::Open(const std::string& title, int width, int height) {
  if (width < 1 || height < 1 || width > kMaxWindowSide || height > kMaxWindowSide) {
    Debug::LogWarning("UIWindow: refused a window of " + std::to_string(width) + "x" + std::to_string(height));
    return nullptr;
  }
  if (!DisplayAvailable()) {
    Debug::Log("UIWindow: no display, running headless");
    return nullptr;
  }
  [[maybe_unused]] ForeignAllocations foreign;
  // SDL_MAIN_HANDLED keeps SDL from replacing main, so SDL has to be told that startup is done
  // before it is initialised.
  SDL_SetMainReady();
  // Touches arrive once, as touches; the program keeps its own signal handling.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  // Hints go before the initialisation, since SDL reads this one while it starts up.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The session bus SDL opens (screen saver, input methods) is closed with it.
  SDL_SetHint("SDL_SHUTDOWN_DBUS_ON_QUIT", "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    Debug::LogWarning(std::string("UIWindow: no display, running headless (") + SDL_GetError() + ")");
    return nullptr;
  }
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                        SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!window) {
    Debug::LogWarning(std::string("UIWindow: the window did not open, running headless (") + SDL_GetError() + ")");
    // SDL counts subsystem initialisations, so each successful one needs its own quit, on this
    // path as well as in the destructor.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<UIWindow> w(new UIWindow());
  w->impl_->window = window;
  // Until the first Present, pointer positions are scaled as if an image of the requested size
  // were shown.
  w->impl_->imageW = width;
  w->impl_->imageH = height;
  return w;
}

UIWindow::~UIWindow() {
  // Hooks go first: they capture this window and would otherwise run after it is gone.
  Detach();
  if (impl_->window) {
    [[maybe_unused]] ForeignAllocations foreign;
    SDL_DestroyWindow(impl_->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Shuts SDL down completely only if no other subsystem is still in use in the process.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }
}

int UIWindow::width() const {
  int w = 0;
  SDL_GetWindowSize(impl_->window, &w, nullptr);
  return w;
}

int UIWindow::height() const {
  int h = 0;
  SDL_GetWindowSize(impl_->window, nullptr, &h);
  return h;
}

void UIWindow::Present(const UIRenderer& image) {
  Impl& im = *impl_;
  if (image.width() <= 0 || image.height() <= 0) return;
  const bool sameSize = image.width() == im.imageW && image.height() == im.imageH;
  // A copy is skipped only if the window already shows a frame of this size, nothing was redrawn
  // and no event has asked for a new copy.
  if (presented_ > 0 && sameSize && !im.copyAgain && image.redrawnPixels() == 0) return;
  [[maybe_unused]] ForeignAllocations foreign;
  // Fetched anew for each copy, because SDL invalidates the window surface when the window is
  // resized.
  SDL_Surface* target = SDL_GetWindowSurface(im.window);
  if (!target) return;
  // Opaque frames are the same premultiplied or not; the window shows them
  // as they are.
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(image.premultipliedBytes()), image.width(),
                                                        image.height(), 32, image.width() * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!src) return;
  // SDL blends surfaces that have an alpha channel by default; this makes the blit a plain copy
  // that does not mix with the previous frame.
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  if (src->w == target->w && src->h == target->h)
    SDL_BlitSurface(src, nullptr, target, nullptr);
  else
    SDL_BlitScaled(src, nullptr, target, nullptr);
  // Frees only the surface header; the pixels belong to the renderer, which must keep them until
  // here.
  SDL_FreeSurface(src);
  SDL_UpdateWindowSurface(im.window);
  im.imageW = image.width();
  im.imageH = image.height();
  // Cleared only after the copy, so an early return above leaves the request standing for the next
  // call.
  im.copyAgain = false;
  ++presented_;
}

std::array<uint8_t, 4> UIWindow::ShownPixel(int x, int y) const {
  SDL_Surface* s = SDL_GetWindowSurface(impl_->window);
  if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return {0, 0, 0, 0};
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * static_cast<size_t>(s->pitch);
  uint32_t v = 0;
  // Copies no more bytes than a pixel has, so the last pixel of a row is not read past its end,
  // and needs no alignment.
  std::memcpy(&v, row + static_cast<size_t>(x) * s->format->BytesPerPixel, std::min<int>(4, s->format->BytesPerPixel));
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  std::array<uint8_t, 4> out{};
  // A surface format without alpha yields 255 for it.
  SDL_GetRGBA(v, s->format, &out[0], &out[1], &out[2], &out[3]);
  return out;
}

// Empties the queue on each call. The camera may be null: pointer position and close requests are
// still tracked. Once closed_ is set nothing here clears it, so later calls keep answering false.
bool UIWindow::PumpEvents(UICamera* camera) {
  Impl& im = *impl_;
  const uint32_t id = SDL_GetWindowID(im.window);
  SDL_Event e;
  // The guard covers only the polling, so leaks in the camera's handlers below stay visible to the
  // checker.
  auto poll = [&] {
    [[maybe_unused]] ForeignAllocations foreign;
    return SDL_PollEvent(&e);
  };
  while (poll()) {
    switch (e.type) {
      case SDL_QUIT: closed_ = true; break;
      case SDL_WINDOWEVENT:
        if (e.window.windowID != id) break;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
        // The window's contents may be lost or the wrong size now, even if the UI itself has not
        // changed.
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          im.copyAgain = true;
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        im.pointer = im.ToImage(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
        if (camera) camera->PointerMove(im.pointer);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        im.pointer = im.ToImage(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        if (camera) {
          if (e.type == SDL_MOUSEBUTTONDOWN) camera->PointerDown(im.pointer);
          else camera->PointerUp(im.pointer);
        }
        break;
      case SDL_MOUSEWHEEL: {
        float notches = static_cast<float>(e.wheel.y);
        // SDL reports a flipped wheel with the opposite sign; negating it gives both settings the
        // same direction.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        if (camera) camera->Scroll(im.pointer, notches);
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // One finger drives the pointer; others are ignored while it is down.
        if (e.type == SDL_FINGERDOWN) {
          if (im.fingerDown) break;
          im.fingerDown = true;
          im.finger = e.tfinger.fingerId;
        } else if (!im.fingerDown || e.tfinger.fingerId != im.finger) {
          break;
        }
        // SDL gives touch positions as fractions of the window, so the image size alone is enough:
        // 0.5 of a 1280 wide image is 640.
        im.pointer = {e.tfinger.x * static_cast<float>(im.imageW), e.tfinger.y * static_cast<float>(im.imageH)};
        if (camera) {
          if (e.type == SDL_FINGERDOWN) camera->PointerDown(im.pointer);
          else if (e.type == SDL_FINGERMOTION) camera->PointerMove(im.pointer);
          else camera->PointerUp(im.pointer);
        }
        if (e.type == SDL_FINGERUP) im.fingerDown = false;
        break;
      }
      case SDL_KEYDOWN:
        // Key repeats are not filtered out, so a held key arrives again and again.
        if (camera) camera->Key(SDL_GetKeyName(e.key.keysym.sym));
        break;
      default: break;
    }
  }
  return !closed_;
}

// Queues a move, a press and a release. Window coordinates are cut to whole numbers, so a click
// can shift slightly: with an image twice the window's size, x 401 becomes 200 and comes back as
// 400. The zeroed `which` field keeps PumpEvents from dropping the events as touch-made.
void UIWindow::PushSyntheticClick(Vector2 imagePixel) {
  const Vector2 w = impl_->ToWindow(imagePixel);
  const uint32_t id = SDL_GetWindowID(impl_->window);
  const int x = static_cast<int>(w.x), y = static_cast<int>(w.y);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = id;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
  for (uint32_t type : {static_cast<uint32_t>(SDL_MOUSEBUTTONDOWN), static_cast<uint32_t>(SDL_MOUSEBUTTONUP)}) {
    SDL_Event b{};
    b.type = type;
    b.button.windowID = id;
    b.button.button = SDL_BUTTON_LEFT;
    b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    b.button.clicks = 1;
    b.button.x = x;
    b.button.y = y;
    SDL_PushEvent(&b);
  }
}

void UIWindow::PushSyntheticKey(const std::string& keyName) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = SDL_GetWindowID(impl_->window);
  e.key.state = SDL_PRESSED;
  // An unknown name gives SDLK_UNKNOWN, which PumpEvents passes on as an empty key name.
  e.key.keysym.sym = SDL_GetKeyFromName(keyName.c_str());
  e.key.keysym.scancode = SDL_GetScancodeFromKey(e.key.keysym.sym);
  SDL_PushEvent(&e);
}

void UIWindow::AttachTo(Engine& engine, GameObject& root, UIRenderer& renderer, UICamera* camera) {
  // Attaching again replaces the old hooks, so one frame never pumps or presents twice for this
  // window.
  Detach();
  Impl& im = *impl_;
  im.engine = &engine;
  // The root is held weakly, while renderer and camera are captured as they are and must stay
  // valid until Detach.
  std::weak_ptr<Object> rootRef = root.weak_from_this();
  im.inputHook = engine.AddHook(FramePhase::Network, [this, &engine, camera] {
    if (!PumpEvents(camera)) engine.Quit();
  });
  im.renderHook = engine.AddHook(FramePhase::Render, [this, rootRef, &renderer] {
    auto r = rootRef.lock();
    // A destroyed object can still be held in memory by someone else, so a successful lock is not
    // enough. Without a live root the frame is neither rendered nor presented.
    if (!r || !Object::IsAlive(r.get())) return;
    renderer.Render(static_cast<GameObject&>(*r));
    Present(renderer);
  });
}

void UIWindow::Detach() {
  Impl& im = *impl_;
  if (!im.engine) return;
  // The stored engine may be gone by now, so it is used only while it is still the current one;
  // otherwise it is just forgotten. A second Detach does nothing.
  if (Engine::CurrentOrNull() == im.engine) {
    im.engine->RemoveHook(im.inputHook);
    im.engine->RemoveHook(im.renderHook);
  }
  im.engine = nullptr;
  im.inputHook = im.renderHook = 0;
}

}  // namespace host::ui
