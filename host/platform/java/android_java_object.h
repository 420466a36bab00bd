// Proxies of Java objects and classes, the way the layer calls the Java side:
//
//   host::AndroidJavaClass player("org.hybrid.host.HostPlayer");
//   host::AndroidJavaObject activity = player.GetStatic<host::AndroidJavaObject>("currentActivity");
//   activity.Call("init", "ChannelGlobal");
//   std::string name = activity.Call<std::string>("GetPackageName");
//   activity.Dispose();
//   player.Dispose();
//
// A proxy holds one reference to a Java object (or, for AndroidJavaClass, to
// a Java class) until Dispose() or its destruction; it is move-only, and a
// moved-from or disposed proxy is null. Arguments are strings; results are
// nothing (Call), a string (Call<std::string>) or an object
// (Call<host::AndroidJavaObject>). A Java null reads as the empty string or a
// null proxy.
//
// Failures behave as calls into a Java VM do from the engine: an unknown
// class, a method or field the class does not declare with that many string
// arguments and that result kind, an instance call on a class proxy, and any
// call on a null proxy write an engine error log line (with class, member,
// argument count and result kind, never the argument values) and give the
// empty result: nothing, "", or a null proxy. An error the Java method itself
// raises is thrown to the caller as host::AndroidJavaException.
//
// Static calls (CallStatic, GetStatic) work on object proxies too and go to
// the object's class. A proxy made or used on the main thread attaches the
// current engine for the Java side's messages (java_runtime.h). A proxy is
// used by one thread at a time; different proxies may be used on different
// threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "host/platform/java/java_runtime.h"

namespace host {

class AndroidJavaObject;

namespace detail {

template <class R>
struct JavaResultOf;
template <>
struct JavaResultOf<void> {
  static constexpr JavaType type = JavaType::Void;
};
template <>
struct JavaResultOf<std::string> {
  static constexpr JavaType type = JavaType::String;
};
template <>
struct JavaResultOf<AndroidJavaObject> {
  static constexpr JavaType type = JavaType::Object;
};

template <class A>
concept JavaStringArg = std::is_convertible_v<const A&, std::string_view>;

}  // namespace detail

class AndroidJavaObject {
 public:
  // A null proxy.
  AndroidJavaObject() noexcept = default;
  // A new Java object of `className`, made by its constructor taking as many
  // strings as given. An unknown class or constructor gives a null proxy
  // and an error log line.
  template <detail::JavaStringArg... A>
  explicit AndroidJavaObject(std::string_view className, const A&... args)
      : AndroidJavaObject(ConstructTag{}, className, JavaArgs{std::string(std::string_view(args))...}) {}

  // A proxy of an existing Java object; null stays null.
  static AndroidJavaObject FromRef(JavaRef object);

  ~AndroidJavaObject();
  AndroidJavaObject(AndroidJavaObject&& other) noexcept;
  AndroidJavaObject& operator=(AndroidJavaObject&& other) noexcept;
  AndroidJavaObject(const AndroidJavaObject&) = delete;
  AndroidJavaObject& operator=(const AndroidJavaObject&) = delete;

  // Instance method of the object.
  template <class R = void, detail::JavaStringArg... A>
  R Call(std::string_view method, const A&... args) {
    return Convert<R>(Invoke(Kind::Instance, method, detail::JavaResultOf<R>::type, MakeArgs(args...)));
  }
  // Static method of the class (of the object's class, for an object).
  template <class R = void, detail::JavaStringArg... A>
  R CallStatic(std::string_view method, const A&... args) {
    return Convert<R>(Invoke(Kind::Static, method, detail::JavaResultOf<R>::type, MakeArgs(args...)));
  }
  // Instance field of the object.
  template <class R>
  R Get(std::string_view field) {
    static_assert(!std::is_void_v<R>, "a field has a value");
    return Convert<R>(Invoke(Kind::Field, field, detail::JavaResultOf<R>::type, {}));
  }
  // Static field of the class.
  template <class R>
  R GetStatic(std::string_view field) {
    static_assert(!std::is_void_v<R>, "a field has a value");
    return Convert<R>(Invoke(Kind::StaticField, field, detail::JavaResultOf<R>::type, {}));
  }

  // Releases the Java reference; the proxy is null afterwards. Idempotent.
  void Dispose();

  bool IsNull() const { return javaClass_ == nullptr; }
  explicit operator bool() const { return !IsNull(); }
  // The Java class name; empty for a null proxy.
  std::string className() const;
  // The Java object (null for a class proxy or a null proxy).
  const JavaRef& GetRawObject() const { return object_; }

 protected:
  struct ConstructTag {};
  struct ClassTag {};
  AndroidJavaObject(ConstructTag, std::string_view className, JavaArgs args);
  AndroidJavaObject(ClassTag, std::string_view className);

 private:
  enum class Kind { Instance, Static, Field, StaticField };

  template <class... A>
  static JavaArgs MakeArgs(const A&... args) {
    return JavaArgs{std::string(std::string_view(args))...};
  }
  template <class R>
  static R Convert(JavaValue value) {
    if constexpr (std::is_void_v<R>) {
      (void)value;
    } else if constexpr (std::is_same_v<R, std::string>) {
      if (auto* s = std::get_if<std::string>(&value)) return std::move(*s);
      return std::string();
    } else {
      if (auto* o = std::get_if<JavaRef>(&value)) return FromRef(std::move(*o));
      return AndroidJavaObject();
    }
  }

  JavaValue Invoke(Kind kind, std::string_view member, JavaType type, JavaArgs args);
  void Hold(std::shared_ptr<const JavaClassDef> javaClass, JavaRef object);

  std::shared_ptr<const JavaClassDef> javaClass_;
  JavaRef object_;
};

// A proxy of a Java class, for its static methods and fields. An unknown
// class gives a null proxy and an error log line.
class AndroidJavaClass : public AndroidJavaObject {
 public:
  explicit AndroidJavaClass(std::string_view className);
};

}  // namespace host
