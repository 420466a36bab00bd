// Throughput of the asset system's routine scheduler: 1,000,000 routines
// started and finished through CoroutineRoot (each one frame long, 1,000
// in flight per frame), and the heap allocations the scheduler makes per
// routine once warm (controllers, ids, map nodes, drivers). The caller's own
// step objects are made before the clock starts and reused, so they are not
// counted. Last line: routines_per_s=N allocs_per_routine=R
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "host/core/engine.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"

namespace {
std::atomic<long> g_allocs{0};
}

void* operator new(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Waits one frame, then ends; rearmed for every start.
class OneFrame final : public host::IEnumerator {
 public:
  void Rearm() { steps_ = 0; }
  bool MoveNext() override { return steps_++ == 0; }
  const host::Yield& Current() const override { return next_; }

 private:
  int steps_ = 0;
  host::Yield next_;
};

}  // namespace

int main() {
  using hybrid::ManagedAssets::CoroutineRoot;
  constexpr int kPerFrame = 1000;
  constexpr int kFrames = 1000;
  constexpr int kWarmFrames = 20;

  host::ManualClock clock(1.0 / 30.0);
  host::Engine engine(clock);
  CoroutineRoot* root = CoroutineRoot::Instance();

  std::vector<std::shared_ptr<OneFrame>> steps;
  for (int i = 0; i < kPerFrame; ++i) steps.push_back(std::make_shared<OneFrame>());
  long finished = 0;
  auto frame = [&] {
    for (auto& s : steps) {
      s->Rearm();
      root->StartCoroutineEx(s, [&finished] { ++finished; }, false);
    }
    engine.Step();
  };

  for (int f = 0; f < kWarmFrames; ++f) frame();
  finished = 0;
  const long allocsBefore = g_allocs.load();
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < kFrames; ++f) frame();
  engine.Step();  // the last frame's routines end
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long allocs = g_allocs.load() - allocsBefore;

  const long routines = static_cast<long>(kPerFrame) * kFrames;
  if (finished != routines) {
    std::fprintf(stderr, "only %ld of %ld routines finished\n", finished, routines);
    return 1;
  }
  std::printf("routines=%ld seconds=%.3f frames=%d\n", routines, seconds, kFrames + 1);
  std::printf("routines_per_s=%.0f allocs_per_routine=%.3f\n", routines / seconds,
              static_cast<double>(allocs) / static_cast<double>(routines));
  return 0;
}
