/*
 * Drives frames over flat lists of scene objects and components and carries out their destruction.
 * Step advances the clock, then runs posted tasks, hooks, Start, Update, routines, LateUpdate and
 * deferred destroys in a fixed order. Callbacks may change the lists while they are being walked,
 * so removal only empties a slot or marks a hook, and CompactLists closes the gaps at frame end. A
 * destroyed object moves to graveyard_, which keeps its memory valid until FreeGraveyard runs.
 * Posted tasks arrive through a queue under a mutex; the other state has no lock and belongs to
 * the main thread.
 */
#include "host/core/engine.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "host/platform/application.h"
#include "host/platform/log.h"

namespace host {

namespace {
Engine* g_current = nullptr;

// Logs whatever a callback throws and carries on, so one failing callback does not cut short the
// loop or frame around it.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
    Debug::LogException(std::current_exception());
  }
}

// Parents before children, children in order, without recursion.
void PreOrder(GameObject* root, std::vector<std::shared_ptr<GameObject>>& out) {
  std::vector<GameObject*> stack{root};
  while (!stack.empty()) {
    GameObject* go = stack.back();
    stack.pop_back();
    // The shared pointer keeps each object alive even if a later callback drops the other
    // references to it.
    out.push_back(go->shared());
    const auto& children = go->transform().children();
    // Pushed in reverse so the first child is popped first: for A with children B and C the stack
    // becomes C, B, and B's whole subtree comes out before C.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}
}  // namespace

Engine::Engine(Clock& clock) : clock_(clock), mainThread_(std::this_thread::get_id()) {
  // A throwing constructor runs no destructor, so the engine that is already current stays
  // registered.
  if (g_current) throw std::logic_error("another Engine is current");
  g_current = this;
  startNow_ = lastNow_ = clock_.Now();
}

Engine::~Engine() {
  // Everything still alive is destroyed with the engine, roots first.
  for (auto& go : std::vector<std::shared_ptr<GameObject>>(objects_))
    if (go && !go->IsDestroyed() && go->transform().parent() == nullptr) DestroyGameObjectNow(go.get());
  // The scene objects are freed while the services they may use still stand.
  FreeGraveyard();
  while (!services_.empty()) {
    auto last = std::move(services_.back().instance);
    // The slot is removed before the service is released, so a service's destructor no longer
    // finds itself through FindService but still finds the older ones.
    services_.pop_back();
    last.reset();
  }
  pendingDestroy_.clear();
  // Service destructors may have destroyed more objects, hence a second round. g_current is
  // cleared only afterwards, so destructors can still reach Engine::Current().
  FreeGraveyard();
  g_current = nullptr;
}

Engine& Engine::Current() {
  if (!g_current) throw std::logic_error("no Engine is current");
  return *g_current;
}

Engine* Engine::CurrentOrNull() { return g_current; }

void Engine::Step() {
  clock_.BeginFrame();
  double now = clock_.Now();
  double dt = now - lastNow_;
  lastNow_ = now;
  time_.frameCount += 1;
  time_.unscaledDeltaTime = static_cast<float>(dt);
  time_.unscaledTime += dt;
  time_.realtimeSinceStartup = now - startNow_;
  // The cap applies before the scale: a 0.5 s frame with a maximum of 1/3 and timeScale 2 advances
  // time by about 0.667, while unscaledTime still gains the full 0.5.
  double scaled = std::min(dt, static_cast<double>(time_.maximumDeltaTime)) * time_.timeScale;
  time_.deltaTime = static_cast<float>(scaled);
  time_.time += scaled;

  DrainMainThreadQueue();
  RunHooks(FramePhase::Network);
  RunStarts();

  const int frame = time_.frameCount;
  // The count is fixed up front, so components registered during this pass wait for a later one.
  // Indexing survives a reallocation of the vector, and a component destroyed on the way leaves a
  // null slot.
  for (size_t i = 0, n = components_.size(); i < n; ++i) {
    Component* c = components_[i];
    if (c && c->started_ && c->isActiveAndEnabled()) Guarded([c] { c->Update(); });
  }
  routines_.ResumeWaiting(time_.time, time_.realtimeSinceStartup, frame);
  for (size_t i = 0, n = components_.size(); i < n; ++i) {
    Component* c = components_[i];
    if (c && c->started_ && c->isActiveAndEnabled()) Guarded([c] { c->LateUpdate(); });
  }
  RunHooks(FramePhase::Render);

  routines_.ResumeEndOfFrame(time_.time, time_.realtimeSinceStartup, frame);
  // Runs after the end-of-frame routines, so what they destroy goes this frame; a Destroy() made
  // by an EndOfFrame hook waits for the next frame's pass.
  RunDeferredDestroys();
  RunHooks(FramePhase::EndOfFrame);
  CompactLists();
  Pace(now);
}

// Quit is tested between frames only, so a request made mid-frame still lets that frame finish its
// destroys and cleanup.
void Engine::Run() {
  while (!IsQuitRequested()) Step();
}

bool Engine::IsQuitRequested() const { return quit_ || Application::quitRequested(); }

void Engine::Pace(double frameStart) {
  if (!clock_.IsReal() || targetFrameRate_ <= 0) return;
  // The deadline counts from this frame's own start: at 50 fps a frame that took 0.012 s waits
  // 0.008 s. An overrun is not made up by later frames.
  double remaining = frameStart + 1.0 / targetFrameRate_ - clock_.Now();
  if (remaining <= 0) return;
  if (idleWaiter_)
    idleWaiter_(remaining);
  else
    std::this_thread::sleep_for(std::chrono::duration<double>(remaining));
}

void Engine::Post(std::function<void()> task) {
  std::lock_guard lock(queueMutex_);
  queue_.push_back(std::move(task));
}

void Engine::SendMessage(std::string objectName, std::string method, std::string text) {
  Post([this, objectName = std::move(objectName), method = std::move(method), text = std::move(text)] {
    // The name is looked up when the task runs, not when the message was sent, so the object may
    // be created or renamed in between.
    GameObject* go = Find(objectName);
    if (!go) {
      Debug::LogWarning("SendMessage " + method + ": no active object named " + objectName);
      return;
    }
    auto keep = go->shared();
    bool handled = false;
    auto components = go->components();
    for (auto& c : components)
      if (!c->IsDestroyed() && c->ReceiveMessage(method, text)) handled = true;
    if (!handled) Debug::LogWarning("SendMessage " + method + " has no receiver on " + objectName);
  });
}

void Engine::DrainMainThreadQueue() {
  {
    std::lock_guard lock(queueMutex_);
    if (queue_.empty()) return;
    // Swapping under the lock lets the tasks run without it. A task may therefore call Post()
    // without deadlock, and what it posts runs in the next frame's drain.
    std::swap(queue_, draining_);
  }
  for (auto& task : draining_) Guarded(task);
  draining_.clear();
}

int Engine::AddHook(FramePhase phase, std::function<void()> hook) {
  int token = nextHook_++;
  hooks_.push_back({token, phase, std::move(hook)});
  return token;
}

void Engine::RemoveHook(int token) {
  // Only marked: a hook may remove itself, so its closure lives until the
  // compaction at frame end, outside every hook.
  for (auto& h : hooks_)
    if (h.token == token) h.removed = true;
  needsCompact_ = true;
}

void Engine::RunHooks(FramePhase phase) {
  // The size is read anew on each turn, so a hook added for the running phase is reached in this
  // pass.
  for (size_t i = 0; i < hooks_.size(); ++i)
    if (hooks_[i].phase == phase && !hooks_[i].removed && hooks_[i].fn) {
      // A deque keeps references to its elements valid when push_back grows it, so fn stays usable
      // while the hook adds others.
      auto& fn = hooks_[i].fn;
      Guarded([&] { fn(); });
    }
}

void Engine::QueueStart(Component* c) {
  // A component destroyed by its own Awake or OnEnable is never started.
  if (c->IsDestroyed() || c->engineIndex_ < 0) return;
  pendingStart_.push_back(c);
}

void Engine::RunStarts() {
  if (pendingStart_.empty()) return;
  // Components queued by a Start() land in the emptied pendingStart_ and are started next frame.
  std::swap(pendingStart_, startScratch_);
  for (size_t i = 0; i < startScratch_.size(); ++i) {
    Component* c = startScratch_[i];
    // Disabled ones are queued again when they are enabled.
    if (c == nullptr || c->started_ || c->IsDestroyed() || !c->isActiveAndEnabled()) continue;
    // Set before the call, so a Start() that throws is not retried and a component queued twice
    // starts once.
    c->started_ = true;
    Guarded([c] { c->Start(); });
  }
  startScratch_.clear();
}

void Engine::Register(const std::shared_ptr<GameObject>& go) {
  go->engineIndex_ = static_cast<int>(objects_.size());
  objects_.push_back(go);
}

void Engine::RegisterComponent(Component* c) {
  c->engineIndex_ = static_cast<int>(components_.size());
  components_.push_back(c);
}

// Empties the slot instead of erasing it, because Step may be walking the list by index. The slot
// must still hold this component, and the index becomes -1, so a repeated call does no harm. Both
// start lists are cleared of the pointer too, or RunStarts would touch a dead component.
void Engine::UnregisterComponent(Component* c) {
  if (c->engineIndex_ >= 0 && c->engineIndex_ < static_cast<int>(components_.size()) &&
      components_[c->engineIndex_] == c)
    components_[c->engineIndex_] = nullptr;
  c->engineIndex_ = -1;
  std::replace(pendingStart_.begin(), pendingStart_.end(), c, static_cast<Component*>(nullptr));
  std::replace(startScratch_.begin(), startScratch_.end(), c, static_cast<Component*>(nullptr));
  needsCompact_ = true;
}

GameObject* Engine::Find(std::string_view name) const {
  for (auto& go : objects_)
    if (go && !go->IsDestroyed() && go->activeInHierarchy() && go->Name() == name) return go.get();
  return nullptr;
}

std::shared_ptr<GameObject> Engine::FindShared(std::string_view name) const {
  GameObject* go = Find(name);
  return go ? go->shared() : nullptr;
}

Component* Engine::FindObjectOfType(const TypeInfo& type, bool includeInactive) const {
  for (Component* c : components_)
    if (c && !c->IsDestroyed() && c->GetType().IsA(type) && (includeInactive || c->isActiveAndEnabled())) return c;
  return nullptr;
}

std::vector<Component*> Engine::FindObjectsOfType(const TypeInfo& type, bool includeInactive) const {
  std::vector<Component*> out;
  for (Component* c : components_)
    if (c && !c->IsDestroyed() && c->GetType().IsA(type) && (includeInactive || c->isActiveAndEnabled()))
      out.push_back(c);
  return out;
}

std::vector<GameObject*> Engine::RootsOfScene(int scene) const {
  std::vector<GameObject*> out;
  for (auto& go : objects_)
    if (go && !go->IsDestroyed() && go->transform().parent() == nullptr && go->scene_ == scene) out.push_back(go.get());
  return out;
}

void Engine::DontDestroyOnLoad(GameObject* go) {
  if (!go) return;
  // Marks the root even when given a child, since RootsOfScene looks only at the scene of roots;
  // the descendants keep their own scene_ value.
  go->transform().root()->scene_ = kSurvivorScene;
}

void Engine::Destroy(Object* o) {
  if (!o || o->IsDestroyed() || IsDestroyPending(o)) return;
  if (auto* go = Cast<GameObject>(o)) go->pendingDestroy_ = true;
  pendingDestroy_.push_back(o->shared_from_this());
}

// Game objects carry a flag, while other objects need a scan of the queue. Entries already swapped
// into destroyScratch_ are not seen, but a second request for them is harmless because
// DestroyImmediate skips destroyed objects.
bool Engine::IsDestroyPending(const Object* o) const {
  if (auto* go = dynamic_cast<const GameObject*>(o)) return go->pendingDestroy_;
  return std::any_of(pendingDestroy_.begin(), pendingDestroy_.end(), [&](auto& p) { return p.get() == o; });
}

void Engine::DestroyImmediate(Object* o) {
  if (!o || o->IsDestroyed()) return;
  if (auto* go = Cast<GameObject>(o))
    DestroyGameObjectNow(go);
  else if (auto* c = Cast<Component>(o))
    DestroyComponentNow(c);
  else
    o->MarkDestroyed();
}

void Engine::RunDeferredDestroys() {
  if (pendingDestroy_.empty()) return;
  // Destroys queued by OnDestroy run in the same pass.
  while (!pendingDestroy_.empty()) {
    // The batch is walked in destroyScratch_, so callbacks can append to pendingDestroy_ without
    // invalidating the loop.
    std::swap(pendingDestroy_, destroyScratch_);
    for (auto& o : destroyScratch_) DestroyImmediate(o.get());
    destroyScratch_.clear();
  }
}

void Engine::DestroyComponentNow(Component* c) {
  auto keep = std::static_pointer_cast<Component>(c->shared_from_this());
  if (c->enabledState_) {
    // Cleared before the callback, so a nested destroy from OnDisable does not call OnDisable
    // again.
    c->enabledState_ = false;
    Guarded([c] { c->OnDisable(); });
  }
  routines_.StopAllOf(c);
  // OnDisable may have destroyed this component itself; the nested call has then done all the
  // remaining steps.
  if (c->IsDestroyed()) return;
  c->MarkDestroyed();
  if (c->awoken_) Guarded([c] { c->OnDestroy(); });
  // Stopped a second time because OnDestroy may have started new routines.
  routines_.StopAllOf(c);
  UnregisterComponent(c);
  if (c->gameObject_) c->gameObject_->DetachComponent(c);
  graveyard_.push_back(std::move(keep));
}

void Engine::DestroyGameObjectNow(GameObject* root) {
  if (root->IsDestroyed()) return;
  std::vector<std::shared_ptr<GameObject>> all;
  PreOrder(root, all);
  for (auto& go : all) {
    // The whole hierarchy is marked before any callback runs, so Find no longer returns these
    // objects and a nested destroy of one of them returns at once.
    go->MarkDestroyed();
    go->dying_ = true;
  }
  // OnDisable for the whole hierarchy, then OnDestroy, parents before
  // children and components in the order they were added.
  for (auto& go : all)
    for (auto& c : std::vector<std::shared_ptr<Component>>(go->components_)) {
      if (c->enabledState_) {
        c->enabledState_ = false;
        Guarded([&] { c->OnDisable(); });
      }
      routines_.StopAllOf(c.get());
    }
  for (auto& go : all)
    for (auto& c : std::vector<std::shared_ptr<Component>>(go->components_)) {
      // An earlier callback may have destroyed this component on its own, OnDestroy included.
      if (c->IsDestroyed()) continue;
      c->MarkDestroyed();
      if (c->awoken_) Guarded([&] { c->OnDestroy(); });
      routines_.StopAllOf(c.get());
    }
  // Children the callbacks placed under the dying objects go with them.
  for (bool more = true; more;) {
    more = false;
    for (auto& go : all)
      for (GameObject* child : go->transform_.children_)
        if (!child->IsDestroyed()) {
          DestroyGameObjectNow(child);  // unlinks it from `go`
          more = true;
          // The nested call erased the child from the list being iterated, so the loop must leave
          // it and scan again. The original children are already marked, so only newly attached
          // ones match.
          break;
        }
  }
  for (auto& go : all) go->dying_ = false;
  // Only the root is unlinked from a living parent; links inside the dead hierarchy stay as they
  // are.
  if (GameObject* parent = root->transform_.parent_) std::erase(parent->transform_.children_, root);
  root->transform_.parent_ = nullptr;
  for (auto& go : all) {
    for (auto& c : go->components_) {
      UnregisterComponent(c.get());
      c->gameObject_ = nullptr;
      graveyard_.push_back(c);
    }
    go->components_.clear();
    if (go->engineIndex_ >= 0 && go->engineIndex_ < static_cast<int>(objects_.size()) &&
        objects_[go->engineIndex_] == go) {
      // Ownership moves from the live list to the graveyard, so pointers held by this frame's
      // callbacks stay valid.
      graveyard_.push_back(std::move(objects_[go->engineIndex_]));
      objects_[go->engineIndex_] = nullptr;
    }
    go->engineIndex_ = -1;
    go->pendingDestroy_ = false;
  }
  needsCompact_ = true;
}

void Engine::FreeGraveyard() {
  // Components first let go of what their fields own, so components that own
  // each other (widgets of one scene) are freed together. Destructors may
  // destroy further objects, which land in a fresh list freed in the next
  // round: the list being freed is never added to.
  while (!graveyard_.empty()) {
    std::vector<std::shared_ptr<Object>> dead;
    dead.swap(graveyard_);
    for (auto& o : dead)
      if (auto* c = Cast<Component>(o.get())) c->ReleaseReferences();
    dead.clear();
  }
}

void Engine::CompactLists() {
  // Destroyed objects stay reachable until here, so callbacks of this frame
  // never see freed memory.
  FreeGraveyard();
  if (!needsCompact_) return;
  // Reset after FreeGraveyard, whose destructors may have set it again; their gaps are closed in
  // this same pass.
  needsCompact_ = false;
  size_t w = 0;
  for (size_t r = 0; r < components_.size(); ++r)
    if (components_[r]) {
      // Order is kept and each index follows its slot: with A, null, C the component C moves from
      // 2 to 1. UnregisterComponent relies on that index.
      components_[r]->engineIndex_ = static_cast<int>(w);
      components_[w++] = components_[r];
    }
  components_.resize(w);
  w = 0;
  for (size_t r = 0; r < objects_.size(); ++r)
    if (objects_[r]) {
      objects_[r]->engineIndex_ = static_cast<int>(w);
      // With no gap before it an entry is moved onto itself, which leaves a shared_ptr unchanged.
      objects_[w++] = std::move(objects_[r]);
    }
  objects_.resize(w);
  std::erase_if(hooks_, [](const Hook& h) { return h.removed; });
}

}  // namespace host
