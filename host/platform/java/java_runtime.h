// The Java side as the host sees it: Java classes by name, Java objects,
// Java errors, and the messages the Java side sends to scene objects.
//
// On a device this is the Java VM reached through JNI; the desktop build has
// no VM, so the Java side is made of classes defined in C++
// (simulated_java_side.h defines the ones the layer talks to). The layer
// never uses this header directly: it talks through the proxies of
// android_java_object.h.
//
// A method is found by its name, its number of (string) arguments and the
// kind of its result, which together stand for a Java method signature: a
// call asking for a string result finds no method declared to return
// nothing. Method bodies run on the calling thread; an AndroidJavaException
// they throw reaches the caller (any other exception is turned into one of
// class "java.lang.RuntimeException").
//
// Messages (the host's HostSendMessage on a device): SendMessage may be
// called from any thread; the text is delivered on the main thread, in the
// next frame's drain phase, to the first active scene object of that name
// (host::Engine::SendMessage).
// The runtime delivers to the engine it was attached to; a proxy made or used
// on the main thread of the current engine attaches it, and the attachment
// ends when that engine is destroyed. Messages sent while no engine is
// attached are dropped with a warning.
//
// Everything here is thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace host {

class Engine;
class JavaClassDef;
class JavaInstance;

// An error raised on the Java side: the Java class of the throwable and its
// message. what() is "<class>: <message>".
class AndroidJavaException : public std::runtime_error {
 public:
  AndroidJavaException(std::string javaClass, std::string message);
  const std::string& javaClass() const { return javaClass_; }
  const std::string& message() const { return message_; }

 private:
  std::string javaClass_;
  std::string message_;
};

using JavaRef = std::shared_ptr<JavaInstance>;
// A Java value: nothing (void, or a null reference), a string or an object.
using JavaValue = std::variant<std::monostate, std::string, JavaRef>;
using JavaArgs = std::vector<std::string>;

// The kind of a method's result or a field's value.
enum class JavaType { Void, String, Object };
// "void", "java.lang.String", "java.lang.Object".
const char* JavaTypeName(JavaType type);

// A Java object: its class and its instance fields.
class JavaInstance {
 public:
  explicit JavaInstance(std::shared_ptr<const JavaClassDef> javaClass);
  JavaInstance(const JavaInstance&) = delete;
  JavaInstance& operator=(const JavaInstance&) = delete;

  const JavaClassDef& javaClass() const { return *class_; }
  const std::shared_ptr<const JavaClassDef>& javaClassPtr() const { return class_; }
  const std::string& className() const;

  // Instance fields; an unset field reads as nothing.
  JavaValue GetField(const std::string& name) const;
  void SetField(const std::string& name, JavaValue value);

 private:
  std::shared_ptr<const JavaClassDef> class_;
  mutable std::mutex mutex_;
  std::map<std::string, JavaValue, std::less<>> fields_;
};

// A Java class: constructors, instance and static methods, static fields.
// Built once, then defined in the runtime; not changed afterwards.
class JavaClassDef {
 public:
  using InstanceMethod = std::function<JavaValue(JavaInstance& self, const JavaArgs& args)>;
  using StaticMethodFn = std::function<JavaValue(const JavaArgs& args)>;
  using StaticFieldFn = std::function<JavaValue()>;
  using ConstructorFn = std::function<void(JavaInstance& self, const JavaArgs& args)>;

  explicit JavaClassDef(std::string name);
  JavaClassDef(const JavaClassDef&) = delete;
  JavaClassDef& operator=(const JavaClassDef&) = delete;

  const std::string& name() const { return name_; }

  JavaClassDef& Constructor(int arity, ConstructorFn fn);
  JavaClassDef& Method(std::string name, int arity, JavaType returns, InstanceMethod fn);
  JavaClassDef& StaticMethod(std::string name, int arity, JavaType returns, StaticMethodFn fn);
  JavaClassDef& StaticField(std::string name, JavaType type, StaticFieldFn fn);

  // Null when the class declares no such member.
  const ConstructorFn* FindConstructor(int arity) const;
  const InstanceMethod* FindMethod(std::string_view name, int arity, JavaType returns) const;
  const StaticMethodFn* FindStaticMethod(std::string_view name, int arity, JavaType returns) const;
  const StaticFieldFn* FindStaticField(std::string_view name, JavaType type) const;

 private:
  struct Key {
    std::string name;
    int arity;
    JavaType type;
    auto operator<=>(const Key&) const = default;
  };
  std::string name_;
  std::map<int, ConstructorFn> constructors_;
  std::map<Key, InstanceMethod> methods_;
  std::map<Key, StaticMethodFn> staticMethods_;
  std::map<Key, StaticFieldFn> staticFields_;
};

class JavaRuntime {
 public:
  JavaRuntime() = delete;

  // Defines (or replaces) the class of that name.
  static void DefineClass(std::shared_ptr<const JavaClassDef> javaClass);
  // Removes the class of that name; with `onlyIf`, only while that very
  // definition is the defined one. False when nothing was removed.
  static bool RemoveClass(std::string_view name, const JavaClassDef* onlyIf = nullptr);
  static std::shared_ptr<const JavaClassDef> FindClass(std::string_view name);

  // A new object of the class, with no fields set (no constructor runs).
  static JavaRef NewInstance(std::shared_ptr<const JavaClassDef> javaClass);

  // Java -> scene object `objectName`: `method(text)` on the main thread.
  static void SendMessage(std::string objectName, std::string method, std::string text);

  // Delivers messages to `engine` from now on (until it is destroyed). Main
  // thread of that engine.
  static void AttachEngine(Engine& engine);
  // Attaches the current engine when called on its main thread.
  static void AttachCurrentEngine();

  // Proxies (AndroidJavaObject, AndroidJavaClass) holding a Java reference.
  static int LiveProxyCount();

  // Removes every class (the attached engine stays). Tests only.
  static void ResetForTests();

  // Bookkeeping of the proxies.
  static void ProxyAcquired();
  static void ProxyReleased();
};

}  // namespace host
