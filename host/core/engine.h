// The frame loop and the owner of every live scene object, component and
// routine.
//
// One Engine is current at a time (the player's, or a test's); creating one
// makes it current, destroying it clears it. Frame order of Step(), each
// phase over what exists when the phase starts:
//   1. advance time (the clock's BeginFrame, then the Time values)
//   2. drain the main-thread queue (posted tasks and messages, posting order)
//   3. network hooks
//   4. Start for components that became active and enabled since
//   5. Update
//   6. resume routines waiting on the next frame, seconds, async operations,
//      custom waits or other routines
//   7. LateUpdate
//   8. render hooks
//   9. end of frame: resume end-of-frame waits, run deferred destroys, then
//      the end-of-frame hooks (scene operations finish here)
//  10. pace to the target frame rate (real clock only)
// Only Post() and SendMessage() may be called from other threads.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/core/game_object.h"
#include "host/routine/scheduler.h"
#include "host/time/clock.h"

namespace host {

struct TimeState {
  float deltaTime = 0;
  float unscaledDeltaTime = 0;
  double time = 0;
  double unscaledTime = 0;
  double realtimeSinceStartup = 0;
  int frameCount = 0;
  float timeScale = 1;
  float maximumDeltaTime = 1.0f / 3.0f;
};

enum class FramePhase { Network, Render, EndOfFrame };

class Engine {
 public:
  // The scene handle of objects that survive scene changes.
  static constexpr int kSurvivorScene = -1;

  explicit Engine(Clock& clock);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  static Engine& Current();
  static Engine* CurrentOrNull();

  Clock& clock() const { return clock_; }
  const TimeState& time() const { return time_; }
  void SetTimeScale(float scale) { time_.timeScale = scale < 0 ? 0 : scale; }

  // One frame, in the order above.
  void Step();
  // Frames until Quit(); paced to the target frame rate on a real clock.
  void Run();
  // Runs `frames` frames (tests).
  void StepFrames(int frames) {
    for (int i = 0; i < frames; ++i) Step();
  }
  void Quit() { quit_ = true; }
  // Quit() here or Application::Quit().
  bool IsQuitRequested() const;

  // Frames per second to pace to; <= 0 runs unpaced.
  int targetFrameRate() const { return targetFrameRate_; }
  void SetTargetFrameRate(int fps) { targetFrameRate_ = fps; }
  // Replaces the sleep that paces frames; receives the seconds to wait at
  // most (the network layer waits on socket activity instead).
  void SetIdleWaiter(std::function<void(double)> waiter) { idleWaiter_ = std::move(waiter); }

  bool IsMainThread() const { return std::this_thread::get_id() == mainThread_; }

  // Any thread: runs `task` on the main thread in the next drain phase.
  void Post(std::function<void()> task);
  // Any thread: delivers `method(text)` in the next drain phase to one
  // object, the first active object named `objectName` (as Find answers),
  // on every component of it that handles `method`; other objects of that
  // name get nothing. A missing object or method is logged as a warning.
  void SendMessage(std::string objectName, std::string method, std::string text);

  // Hooks run in the order they were added. A hook may add hooks (one for
  // the running phase runs in the same pass) and remove any, itself included: a
  // removed hook never runs again and its closure is released at the end of
  // the frame, outside every hook.
  int AddHook(FramePhase phase, std::function<void()> hook);
  void RemoveHook(int token);

  // Scene objects.
  int activeScene() const { return activeScene_; }
  void SetActiveScene(int handle) { activeScene_ = handle; }
  const std::vector<std::shared_ptr<GameObject>>& objects() const { return objects_; }
  // First active object with this name (roots and children alike).
  GameObject* Find(std::string_view name) const;
  std::shared_ptr<GameObject> FindShared(std::string_view name) const;
  Component* FindObjectOfType(const TypeInfo& type, bool includeInactive = false) const;
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const {
    return static_cast<T*>(FindObjectOfType(T::StaticType(), includeInactive));
  }
  std::vector<Component*> FindObjectsOfType(const TypeInfo& type, bool includeInactive = false) const;
  std::vector<GameObject*> RootsOfScene(int scene) const;
  void DontDestroyOnLoad(GameObject* go);

  // Destroy at the end of this frame (scene objects and components) or now.
  void Destroy(Object* o);
  void DestroyImmediate(Object* o);
  bool IsDestroyPending(const Object* o) const;

  RoutineScheduler& routines() { return routines_; }
  // Routines owned by the engine itself (no component; they run until they
  // end or are stopped), timed on the engine's own clock. The first step
  // runs inside the call.
  Coroutine StartCoroutine(std::shared_ptr<IEnumerator> routine) {
    return routines_.Start(nullptr, std::move(routine), time_.time, time_.realtimeSinceStartup, time_.frameCount);
  }
  Coroutine StartCoroutine(Routine routine) {
    return StartCoroutine(std::shared_ptr<IEnumerator>(std::make_shared<Routine>(std::move(routine))));
  }
  void StopCoroutine(Coroutine c) { routines_.Stop(c); }

  // Per-engine services (the scene manager's and the resource cache's state):
  // one T per engine, made by T(Engine&) on first use and destroyed with the
  // engine after its scene objects, newest first. Main thread only.
  template <class T>
  T& Service() {
    if (T* found = FindService<T>()) return *found;
    auto made = std::make_shared<T>(*this);
    T& ref = *made;
    services_.push_back({ServiceKey<T>(), std::move(made)});
    return ref;
  }
  template <class T>
  T* FindService() const {
    for (const auto& s : services_)
      if (s.key == ServiceKey<T>()) return static_cast<T*>(s.instance.get());
    return nullptr;
  }

  // Engine internals used by GameObject and Component.
  void Register(const std::shared_ptr<GameObject>& go);
  void RegisterComponent(Component* c);
  void UnregisterComponent(Component* c);
  void QueueStart(Component* c);
  int LifecycleSuspended() const { return lifecycleSuspended_; }
  // While suspended, AddComponent runs no Awake/OnEnable (documents being
  // built); RefreshHierarchy runs them afterwards.
  void SuspendLifecycle() { ++lifecycleSuspended_; }
  void ResumeLifecycle() { --lifecycleSuspended_; }

 private:
  void DrainMainThreadQueue();
  void RunHooks(FramePhase phase);
  void RunStarts();
  void RunDeferredDestroys();
  void DestroyGameObjectNow(GameObject* go);
  void DestroyComponentNow(Component* c);
  void FreeGraveyard();
  void CompactLists();
  void Pace(double frameStart);

  Clock& clock_;
  TimeState time_;
  double lastNow_ = 0;
  double startNow_ = 0;
  int targetFrameRate_ = -1;
  bool quit_ = false;
  std::function<void(double)> idleWaiter_;
  std::thread::id mainThread_;

  std::mutex queueMutex_;
  std::vector<std::function<void()>> queue_;
  std::vector<std::function<void()>> draining_;

  struct Hook {
    int token;
    FramePhase phase;
    std::function<void()> fn;
    bool removed = false;
  };
  std::deque<Hook> hooks_;  // stable while a hook adds another
  int nextHook_ = 1;

  std::vector<std::shared_ptr<GameObject>> objects_;
  std::vector<Component*> components_;  // null slots compacted at frame end
  std::vector<Component*> pendingStart_;
  std::vector<Component*> startScratch_;
  std::vector<std::shared_ptr<Object>> pendingDestroy_;
  std::vector<std::shared_ptr<Object>> destroyScratch_;
  std::vector<std::shared_ptr<Object>> graveyard_;  // destroyed this frame, freed at frame end
  bool needsCompact_ = false;
  int activeScene_ = 0;
  int lifecycleSuspended_ = 0;
  RoutineScheduler routines_;

  template <class T>
  static const void* ServiceKey() {
    static const char key = 0;
    return &key;
  }
  struct ServiceSlot {
    const void* key;
    std::shared_ptr<void> instance;
  };
  std::vector<ServiceSlot> services_;
};

// Shorthands for the current engine.
inline void Destroy(Object* o) { Engine::Current().Destroy(o); }
inline void DestroyImmediate(Object* o) { Engine::Current().DestroyImmediate(o); }

class Time {
 public:
  static float deltaTime() { return Engine::Current().time().deltaTime; }
  static float unscaledDeltaTime() { return Engine::Current().time().unscaledDeltaTime; }
  static float time() { return static_cast<float>(Engine::Current().time().time); }
  static float unscaledTime() { return static_cast<float>(Engine::Current().time().unscaledTime); }
  static float realtimeSinceStartup() { return static_cast<float>(Engine::Current().time().realtimeSinceStartup); }
  static double realtimeSinceStartupAsDouble() { return Engine::Current().time().realtimeSinceStartup; }
  // realtimeSinceStartup of the current engine, 0 when none runs (for code
  // that measures waits and may also run outside a frame loop).
  static double realtimeOrZero() {
    const Engine* engine = Engine::CurrentOrNull();
    return engine ? engine->time().realtimeSinceStartup : 0.0;
  }
  static int frameCount() { return Engine::Current().time().frameCount; }
  static float timeScale() { return Engine::Current().time().timeScale; }
  static void SetTimeScale(float s) { Engine::Current().SetTimeScale(s); }
};

}  // namespace host
