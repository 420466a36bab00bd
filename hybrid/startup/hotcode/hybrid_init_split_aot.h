// HybridInitSplit_AOT: code the ahead-of-time build keeps for the hot-update
// modules.
//
// A module is a shared library that resolves what it calls in the program
// that loads it (the player exports its symbols: -rdynamic). A symbol of the
// layer's static libraries exists in the program only when something in the
// program pulls it in, so this class pulls in, once, the instantiations and
// services the modules link against: the generic bases over marker classes
// (Singleton over Singleton_AOT, SingletonComponent over
// SingletonComponent_AOT, CLogicSingleton over CLogicSingleton_AOT,
// ConcurrentPool over IRecyclable_AOT), the log writer's thread queue,
// containers and callbacks over value types, and the registry, log and file
// services. InitAOTType() and InitAOTMethods() are never called; their
// addresses are kept by HybridInitSplit.
//
// The marker classes implement their interfaces with operations that throw
// std::logic_error("not implemented").
//
// RegisterAotModules() declares to the code runtime the ahead-of-time modules
// this program contains (the metadata images name them): the registry names
// of HybridInitSplit's metadata list.
#pragma once

#include <memory>
#include <stdexcept>

#include "hybrid/foundation/pools/recyclable.h"
#include "hybrid/foundation/singletons/logic_singleton.h"
#include "hybrid/foundation/singletons/singleton.h"
#include "hybrid/foundation/singletons/singleton_component.h"

namespace hybrid {

class Singleton_AOT : public Singleton<Singleton_AOT> {};

class SingletonComponent_AOT : public SingletonComponent<SingletonComponent_AOT> {
  HOST_COMPONENT(SingletonComponent_AOT, SingletonComponent<SingletonComponent_AOT>)
};

class CLogicSingleton_AOT : public CLogicSingleton<CLogicSingleton_AOT> {};

class IRecyclable_AOT : public ObjectPool::IRecyclable {
 public:
  void Recycle() override { throw std::logic_error("not implemented"); }
  void Bind(ObjectPool::ReleaseInstanceDelegate) override { throw std::logic_error("not implemented"); }
  void OnAcquire() override { throw std::logic_error("not implemented"); }
};

class HybridInitSplit_AOT {
 public:
  HybridInitSplit_AOT() = delete;

  static void InitAOTType();
  static void InitAOTMethods();

  // Whether the program carries an XML object serialiser for game code.
  static bool XmlSerializerExists();
  static void RegisterAotModules();
};

}  // namespace hybrid
