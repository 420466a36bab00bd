/*
 * Carries out what the proxy templates ask for: it finds a class or member in JavaRuntime, runs
 * the C++ function registered for it, and hands back a JavaValue. Lookup failures are logged and
 * give an empty value, while errors from a body that runs leave as AndroidJavaException. A proxy
 * is null exactly when javaClass_ is null; a class proxy has a class but no object. Hold and
 * Dispose are the pair that keeps the live proxy count in step with this, so a new reference has
 * to go in through Hold.
 */
#include "host/platform/java/android_java_object.h"

#include <exception>

#include "host/platform/log.h"

namespace host {

namespace {

// The member as log lines show it: "init" with one argument and no result gives "init(1 String)
// returning void". Only the argument count appears, not the values.
std::string Signature(std::string_view member, size_t arity, JavaType type) {
  return std::string(member) + "(" + std::to_string(arity) + " String) returning " + JavaTypeName(type);
}

// Runs a Java method body: Java errors pass as they are, anything else the
// body throws becomes a Java runtime error.
template <class F>
JavaValue RunJava(F&& body) {
  // AndroidJavaException is itself a std::runtime_error, so its handler must stand first;
  // otherwise the std::exception handler would wrap it again and lose its Java class.
  try {
    return body();
  } catch (const AndroidJavaException&) {
    throw;
  } catch (const std::exception& e) {
    throw AndroidJavaException("java.lang.RuntimeException", e.what());
  } catch (...) {
    throw AndroidJavaException("java.lang.RuntimeException", "unknown error");
  }
}

}  // namespace

AndroidJavaObject::AndroidJavaObject(ConstructTag, std::string_view className, JavaArgs args) {
  JavaRuntime::AttachCurrentEngine();
  auto javaClass = JavaRuntime::FindClass(className);
  if (!javaClass) {
    Debug::LogError("AndroidJavaObject: java.lang.ClassNotFoundException: " + std::string(className));
    return;
  }
  // The constructor is chosen by argument count alone: two strings look for the one registered
  // with arity 2.
  const auto* ctor = javaClass->FindConstructor(static_cast<int>(args.size()));
  if (ctor == nullptr) {
    Debug::LogError("AndroidJavaObject: java.lang.NoSuchMethodError: no constructor <init>(" +
                    std::to_string(args.size()) + " String) in class " + javaClass->name());
    return;
  }
  JavaRef object = JavaRuntime::NewInstance(javaClass);
  RunJava([&] {
    (*ctor)(*object, args);
    return JavaValue{};
  });
  // Comes last because a throwing constructor body leaves this proxy unbuilt and its destructor
  // unrun. Holding earlier would count a proxy that is never released.
  Hold(std::move(javaClass), std::move(object));
}

AndroidJavaObject::AndroidJavaObject(ClassTag, std::string_view className) {
  JavaRuntime::AttachCurrentEngine();
  auto javaClass = JavaRuntime::FindClass(className);
  if (!javaClass) {
    Debug::LogError("AndroidJavaClass: java.lang.ClassNotFoundException: " + std::string(className));
    return;
  }
  // The null object marks a class proxy; Invoke refuses instance calls and instance fields on it.
  Hold(std::move(javaClass), nullptr);
}

AndroidJavaObject AndroidJavaObject::FromRef(JavaRef object) {
  AndroidJavaObject proxy;
  if (object) {
    // Read before the next line moves `object` away; argument evaluation order is unspecified, so
    // both in one call could read a null reference.
    auto javaClass = object->javaClassPtr();
    proxy.Hold(std::move(javaClass), std::move(object));
  }
  return proxy;
}

AndroidJavaObject::~AndroidJavaObject() { Dispose(); }

// The live count does not change: the one reference gets a new owner, and the source, now null,
// releases nothing when destroyed.
AndroidJavaObject::AndroidJavaObject(AndroidJavaObject&& other) noexcept
    : javaClass_(std::move(other.javaClass_)), object_(std::move(other.object_)) {
  other.javaClass_.reset();
  other.object_.reset();
}

AndroidJavaObject& AndroidJavaObject::operator=(AndroidJavaObject&& other) noexcept {
  // Without this test a self-move would dispose the very reference it is meant to keep.
  if (this != &other) {
    Dispose();
    javaClass_ = std::move(other.javaClass_);
    object_ = std::move(other.object_);
    other.javaClass_.reset();
    other.object_.reset();
  }
  return *this;
}

// Releases the old reference first, so replacing one leaves the count even: one released, one
// acquired. A null class leaves a null proxy and is not counted.
void AndroidJavaObject::Hold(std::shared_ptr<const JavaClassDef> javaClass, JavaRef object) {
  Dispose();
  javaClass_ = std::move(javaClass);
  object_ = std::move(object);
  if (javaClass_) JavaRuntime::ProxyAcquired();
}

void AndroidJavaObject::Dispose() {
  // Makes a second call do nothing, so each ProxyAcquired is matched by one ProxyReleased.
  if (!javaClass_) return;
  javaClass_.reset();
  object_.reset();
  JavaRuntime::ProxyReleased();
}

std::string AndroidJavaObject::className() const { return javaClass_ ? javaClass_->name() : std::string(); }

JavaValue AndroidJavaObject::Invoke(Kind kind, std::string_view member, JavaType type, JavaArgs args) {
  // Done before the body runs, so that messages it sends have an engine to go to when this is the
  // main thread.
  JavaRuntime::AttachCurrentEngine();
  const char* what = kind == Kind::Instance       ? "AndroidJavaObject.Call"
                     : kind == Kind::Static       ? "AndroidJavaObject.CallStatic"
                     : kind == Kind::Field        ? "AndroidJavaObject.Get"
                                                  : "AndroidJavaObject.GetStatic";
  if (!javaClass_) {
    Debug::LogError(std::string(what) + " " + std::string(member) +
                    ": java.lang.NullPointerException: the proxy holds no Java reference");
    return {};
  }
  // Keep the class and object alive through the call, even if the body
  // makes the proxy release them.
  auto javaClass = javaClass_;
  auto object = object_;
  // Shared answer for a failed lookup: logs the error and gives the empty value, which Convert
  // turns into "" or a null proxy.
  auto noSuch = [&](const char* error) {
    Debug::LogError(std::string(what) + ": " + error + ": no " + Signature(member, args.size(), type) +
                    " in class " + javaClass->name());
    return JavaValue{};
  };

  switch (kind) {
    case Kind::Instance: {
      if (!object) {
        Debug::LogError(std::string(what) + " " + std::string(member) + ": the proxy of class " +
                        javaClass->name() + " holds a class, not an object");
        return {};
      }
      // The result kind is part of the lookup: a method registered as returning a String is not
      // found by a plain Call, which asks for Void.
      const auto* fn = javaClass->FindMethod(member, static_cast<int>(args.size()), type);
      if (fn == nullptr) return noSuch("java.lang.NoSuchMethodError");
      return RunJava([&] { return (*fn)(*object, args); });
    }
    case Kind::Static: {
      // Only the class is used, which is why static calls work through object proxies too.
      const auto* fn = javaClass->FindStaticMethod(member, static_cast<int>(args.size()), type);
      if (fn == nullptr) return noSuch("java.lang.NoSuchMethodError");
      return RunJava([&] { return (*fn)(args); });
    }
    case Kind::Field: {
      if (!object) {
        Debug::LogError(std::string(what) + " " + std::string(member) + ": the proxy of class " +
                        javaClass->name() + " holds a class, not an object");
        return {};
      }
      JavaValue value = object->GetField(std::string(member));
      // Instance fields have no declared type, so the kind is checked on the value read. A string
      // asked for as an object is reported as a missing field; an unset field is empty and passes
      // as a Java null.
      bool matches = (type == JavaType::String && std::holds_alternative<std::string>(value)) ||
                     (type == JavaType::Object && !std::holds_alternative<std::string>(value));
      if (!matches && !std::holds_alternative<std::monostate>(value)) return noSuch("java.lang.NoSuchFieldError");
      return value;
    }
    case Kind::StaticField: {
      const auto* fn = javaClass->FindStaticField(member, type);
      if (fn == nullptr) return noSuch("java.lang.NoSuchFieldError");
      // A static field is computed by a function, so it can throw just as a method body does.
      return RunJava([&] { return (*fn)(); });
    }
  }
  return {};
}

AndroidJavaClass::AndroidJavaClass(std::string_view className) : AndroidJavaObject(ClassTag{}, className) {}

}  // namespace host
