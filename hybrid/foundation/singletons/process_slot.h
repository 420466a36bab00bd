// Storage for a process-wide instance that is never torn down at exit.
//
// The singletons of the layer live until an explicit release or the end of
// the process. Holding them in ordinary statics would run their destructors
// during static destruction, in an order nobody controls (a service could
// log through a writer that is already gone). A ProcessSlot is made on first
// use and deliberately left in place at exit; the memory stays reachable, so
// leak checkers do not report it. One slot per instantiation of P and Tag.
#pragma once

namespace hybrid::detail {

template <class P, class Tag = void>
P& ProcessSlot() {
  static P* slot = new P();
  return *slot;
}

}  // namespace hybrid::detail
