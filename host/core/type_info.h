// Runtime type descriptors for engine classes.
//
// Every engine class (objects, components, assets) carries one static
// descriptor naming the class and its base, so typed lookups ("this type or
// derived") work without RTTI tricks and type names can key registries.
#pragma once

namespace host {

struct TypeInfo {
  const char* name;
  const TypeInfo* base;

  // True when this type is `other` or derives from it.
  bool IsA(const TypeInfo& other) const {
    for (const TypeInfo* t = this; t != nullptr; t = t->base)
      if (t == &other) return true;
    return false;
  }
};

}  // namespace host

// Declares the descriptor of `Class` deriving from `Base`. Put it first in the
// class body; it leaves the access at private.
#define HOST_TYPE(Class, Base)                                                   \
 public:                                                                         \
  static const ::host::TypeInfo& StaticType() {                                  \
    static const ::host::TypeInfo info{#Class, &Base::StaticType()};             \
    return info;                                                                 \
  }                                                                              \
  const ::host::TypeInfo& GetType() const override { return StaticType(); }      \
                                                                                 \
 private:
