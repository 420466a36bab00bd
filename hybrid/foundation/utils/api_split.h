// APISplit: generic forwarders that give the game code's modules precompiled
// access to a few engine and interop functions. Each only calls the function
// it names; the player exports them for code modules.
//
//   Resources_Load<T>(path)                      host::Resources::Load<T>
//   Marshal_GetFunctionPointerForDelegate(fn)    the address of a plain function
//   Marshal_StructureToPtr(s, ptr, fDeleteOld)   copies a trivially copyable
//                                                value into native memory
//   Marshal_SizeOf<T>()                          its native size
//   SceneObject::Instantiate(go)                 host::Instantiate
//   Marshal::...                                 native memory helpers below
//
// There are no runtime type objects or managed delegates here: the "type"
// forms are templates over the type, and a delegate is a plain function
// pointer (a lambda without captures converts to one). Native memory from
// AllocHGlobal and StringToHGlobalUni is released with FreeHGlobal. The copy
// helpers check the array range (std::out_of_range) as the runtime does.
// Resources and SceneObject: main thread only; Marshal: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "host/assets/resources.h"
#include "host/core/game_object.h"

namespace hybrid {

class APISplit {
 public:
  APISplit() = delete;

  template <class T>
  static std::shared_ptr<T> Resources_Load(std::string_view path) {
    return host::Resources::Load<T>(path);
  }

  template <class Fn>
    requires std::is_function_v<Fn>
  static void* Marshal_GetFunctionPointerForDelegate(Fn* d) {
    return reinterpret_cast<void*>(d);
  }

  // fDeleteOld has nothing to release for trivially copyable values.
  template <class T>
    requires std::is_trivially_copyable_v<T>
  static void Marshal_StructureToPtr(const T& structure, void* ptr, bool fDeleteOld) {
    std::memcpy(ptr, &structure, sizeof(T));
  }

  template <class T>
  static int Marshal_SizeOf() {
    return static_cast<int>(sizeof(T));
  }
  template <class T>
  static int Marshal_SizeOf(const T&) {
    return static_cast<int>(sizeof(T));
  }

  class SceneObject {
   public:
    SceneObject() = delete;
    static std::shared_ptr<host::GameObject> Instantiate(host::GameObject& go);
  };

  class Marshal {
   public:
    Marshal() = delete;

    template <class T>
    static int SizeOf(const T&) {
      return static_cast<int>(sizeof(T));
    }
    template <class T>
    static int SizeOf() {
      return static_cast<int>(sizeof(T));
    }

    // cb bytes of native memory (at least one byte is reserved for cb = 0);
    // a negative size or an exhausted heap throws std::bad_alloc.
    static void* AllocHGlobal(std::int64_t cb);
    static void* AllocHGlobal(std::int32_t cb) { return AllocHGlobal(static_cast<std::int64_t>(cb)); }
    // Nothing for null.
    static void FreeHGlobal(void* ptr);

    // bytes[startIndex, startIndex + length) to native memory.
    static void Copy(std::span<const std::uint8_t> bytes, int startIndex, void* destination, int length);
    // Native memory to bytes[startIndex, startIndex + length).
    static void Copy(const void* source, std::span<std::uint8_t> bytes, int startIndex, int length);

    template <class T>
      requires std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>
    static T PtrToStructure(const void* ptr) {
      T value{};
      std::memcpy(&value, ptr, sizeof(T));
      return value;
    }

    // The NUL-terminated text at ptr (UTF-8 is this platform's ANSI code
    // page); nullopt for null.
    static std::optional<std::string> PtrToStringAnsi(const char* ptr);

    template <class Fn>
      requires std::is_function_v<Fn>
    static void* GetFunctionPointerForDelegate(Fn* d) {
      return reinterpret_cast<void*>(d);
    }

    // A NUL-terminated UTF-16 copy of s in native memory; null for nullopt.
    static char16_t* StringToHGlobalUni(std::optional<std::string_view> s);
  };
};

}  // namespace hybrid
