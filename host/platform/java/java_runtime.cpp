/*
 * Holds the Java side that the proxies talk to: a registry of class definitions made of C++
 * functions, instances with named fields, and a gate that passes messages to one attached engine.
 * A class is built with the chained calls of JavaClassDef, published by DefineClass and then
 * shared as const. The registry and the gate each have their own mutex. Messages reach an engine
 * only after AttachEngine, and a JavaEngineLink stored in that engine closes the gate again when
 * it is destroyed.
 */
#include "host/platform/java/java_runtime.h"

#include <atomic>

#include "host/core/engine.h"
#include "host/platform/log.h"

namespace host {

// The base class is initialized before the members, so the joined text is built while both strings
// are still whole, and only then are they moved.
AndroidJavaException::AndroidJavaException(std::string javaClass, std::string message)
    : std::runtime_error(javaClass + ": " + message), javaClass_(std::move(javaClass)), message_(std::move(message)) {}

const char* JavaTypeName(JavaType type) {
  switch (type) {
    case JavaType::Void:
      return "void";
    case JavaType::String:
      return "java.lang.String";
    case JavaType::Object:
      return "java.lang.Object";
  }
  return "?";
}

// The class must not be null, since className dereferences it; NewInstance keeps that rule by
// returning null instead.
JavaInstance::JavaInstance(std::shared_ptr<const JavaClassDef> javaClass) : class_(std::move(javaClass)) {}

const std::string& JavaInstance::className() const { return class_->name(); }

// Gives a copy taken under the lock, so a later SetField cannot change it. A field that was not
// set reads as the empty value.
JavaValue JavaInstance::GetField(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = fields_.find(name);
  return it == fields_.end() ? JavaValue{} : it->second;
}

void JavaInstance::SetField(const std::string& name, JavaValue value) {
  std::lock_guard lock(mutex_);
  fields_[name] = std::move(value);
}

JavaClassDef::JavaClassDef(std::string name) : name_(std::move(name)) {}

// A second constructor with the same arity replaces the first. This and the calls below return the
// class itself so that definitions can be chained.
JavaClassDef& JavaClassDef::Constructor(int arity, ConstructorFn fn) {
  constructors_[arity] = std::move(fn);
  return *this;
}

// Name, arity and result kind together form the key, so "get" returning a String and "get"
// returning an object can exist side by side.
JavaClassDef& JavaClassDef::Method(std::string name, int arity, JavaType returns, InstanceMethod fn) {
  methods_[Key{std::move(name), arity, returns}] = std::move(fn);
  return *this;
}

JavaClassDef& JavaClassDef::StaticMethod(std::string name, int arity, JavaType returns, StaticMethodFn fn) {
  staticMethods_[Key{std::move(name), arity, returns}] = std::move(fn);
  return *this;
}

JavaClassDef& JavaClassDef::StaticField(std::string name, JavaType type, StaticFieldFn fn) {
  // Fields take no arguments, so the arity in the key is fixed at 0, the value FindStaticField
  // looks for.
  staticFields_[Key{std::move(name), 0, type}] = std::move(fn);
  return *this;
}

// The pointer leads into this class definition, so the caller must keep the class alive while
// using it, as AndroidJavaObject does with its shared pointer.
const JavaClassDef::ConstructorFn* JavaClassDef::FindConstructor(int arity) const {
  auto it = constructors_.find(arity);
  return it == constructors_.end() ? nullptr : &it->second;
}

namespace {

template <class Map>
const typename Map::mapped_type* FindIn(const Map& map, std::string_view name, int arity, JavaType type) {
  // Keys are few; a linear walk avoids building a std::string per lookup.
  for (const auto& [key, fn] : map)
    if (key.name == name && key.arity == arity && key.type == type) return &fn;
  return nullptr;
}

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const JavaClassDef>, std::less<>> classes;
};

// Never destroyed: worker threads may still ask while statics are torn down.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// The engine messages are delivered to.
struct Gate {
  // Guards the pointer and is also held during delivery, so the attached engine cannot pass its
  // link's destructor in the middle of a message.
  std::mutex mutex;
  Engine* engine = nullptr;
};

Gate& gate() {
  static Gate* g = new Gate;
  return *g;
}

// Atomic because proxies on different threads are acquired and released without a common lock.
std::atomic<int> g_liveProxies{0};

// Lives as a service of the attached engine, so the gate closes before the
// engine's message queue goes away.
struct JavaEngineLink {
  explicit JavaEngineLink(Engine& e) : engine(&e) {
    std::lock_guard lock(gate().mutex);
    gate().engine = engine;
  }
  ~JavaEngineLink() {
    std::lock_guard lock(gate().mutex);
    // Clears the gate only if it still points to this engine. If A was attached and then B,
    // destroying A leaves B attached.
    if (gate().engine == engine) gate().engine = nullptr;
  }
  JavaEngineLink(const JavaEngineLink&) = delete;
  JavaEngineLink& operator=(const JavaEngineLink&) = delete;
  Engine* engine;
};

}  // namespace

const JavaClassDef::InstanceMethod* JavaClassDef::FindMethod(std::string_view name, int arity,
                                                            JavaType returns) const {
  return FindIn(methods_, name, arity, returns);
}

const JavaClassDef::StaticMethodFn* JavaClassDef::FindStaticMethod(std::string_view name, int arity,
                                                                  JavaType returns) const {
  return FindIn(staticMethods_, name, arity, returns);
}

const JavaClassDef::StaticFieldFn* JavaClassDef::FindStaticField(std::string_view name, JavaType type) const {
  return FindIn(staticFields_, name, 0, type);
}

void JavaRuntime::DefineClass(std::shared_ptr<const JavaClassDef> javaClass) {
  if (!javaClass) return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // std::move is only a cast here; the name is read for the key before the assignment empties the
  // pointer. A class of the same name is replaced, while instances made from the old one keep it
  // alive.
  r.classes[javaClass->name()] = std::move(javaClass);
}

// With onlyIf given, the entry goes only if it is still that definition: after B replaced A under
// one name, a removal meant for A returns false and leaves B.
bool JavaRuntime::RemoveClass(std::string_view name, const JavaClassDef* onlyIf) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(name);
  if (it == r.classes.end() || (onlyIf != nullptr && it->second.get() != onlyIf)) return false;
  r.classes.erase(it);
  return true;
}

std::shared_ptr<const JavaClassDef> JavaRuntime::FindClass(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(name);
  // Returns shared ownership, so the class stays usable after the lock is released and even after
  // RemoveClass.
  return it == r.classes.end() ? nullptr : it->second;
}

// Creates the bare object without running a Java constructor; AndroidJavaObject does that as a
// separate step.
JavaRef JavaRuntime::NewInstance(std::shared_ptr<const JavaClassDef> javaClass) {
  if (!javaClass) return nullptr;
  return std::make_shared<JavaInstance>(std::move(javaClass));
}

void JavaRuntime::SendMessage(std::string objectName, std::string method, std::string text) {
  auto& g = gate();
  std::unique_lock lock(g.mutex);
  if (g.engine != nullptr) {
    // The strings are moved only on this path, which returns, so the warning below still has the
    // names it prints.
    g.engine->SendMessage(std::move(objectName), std::move(method), std::move(text));
    return;
  }
  // The gate is released before logging, so a slow log does not hold up other senders or an engine
  // that is closing.
  lock.unlock();
  // The text itself stays out of the log: it is the Java side's payload.
  Debug::LogWarning("Java message " + method + " to " + objectName + " dropped: no engine is attached");
}

// Three cases: the gate already points to this engine; the engine has a link from an earlier
// attach and only the pointer is set again; or the link is created and its constructor opens the
// gate.
void JavaRuntime::AttachEngine(Engine& engine) {
  {
    auto& g = gate();
    std::lock_guard lock(g.mutex);
    if (g.engine == &engine) return;
  }
  if (engine.FindService<JavaEngineLink>() != nullptr) {
    auto& g = gate();
    std::lock_guard lock(g.mutex);
    g.engine = &engine;
    return;
  }
  // No gate lock may be held here, because the JavaEngineLink constructor takes the same
  // non-recursive mutex; that is why the locks above end with their blocks.
  engine.Service<JavaEngineLink>();
}

void JavaRuntime::AttachCurrentEngine() {
  {
    auto& g = gate();
    std::lock_guard lock(g.mutex);
    // The gate closes when its engine is destroyed, so an open gate is the
    // current engine.
    if (g.engine != nullptr) return;
  }
  Engine* engine = Engine::CurrentOrNull();
  // A worker thread does not attach an engine; its messages are dropped with a warning until the
  // main thread has attached one.
  if (engine != nullptr && engine->IsMainThread()) AttachEngine(*engine);
}

int JavaRuntime::LiveProxyCount() { return g_liveProxies.load(); }

// Forgets the classes only; the attached engine and the live proxy count stay as they are.
void JavaRuntime::ResetForTests() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.classes.clear();
}

// Called by Hold and Dispose in AndroidJavaObject; moving a proxy calls neither for the reference
// that moves.
void JavaRuntime::ProxyAcquired() { g_liveProxies.fetch_add(1); }
void JavaRuntime::ProxyReleased() { g_liveProxies.fetch_sub(1); }

}  // namespace host
