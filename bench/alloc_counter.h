// Counts heap allocations of the benchmark program through a replaced global
// operator new. Include from exactly one source file of a benchmark.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench_alloc {
inline std::atomic<long> g_allocs{0};
inline long Count() { return g_allocs.load(std::memory_order_relaxed); }
}  // namespace bench_alloc

void* operator new(std::size_t n) {
  bench_alloc::g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
