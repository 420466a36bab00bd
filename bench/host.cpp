// Frame cost of the host runtime at scale: 10,000 components with an empty
// Update and 10,000 routines waiting on the next frame. Counts heap
// allocations of steady-state frames through a replaced global operator new.
// Last line: frame_us=N allocs_per_frame=N
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "bench/alloc_counter.h"
#include "host/core/engine.h"

namespace {

class Empty : public host::Component {
  HOST_COMPONENT(Empty, host::Component)
 public:
  void Update() override {}
};

host::Routine Forever() {
  while (true) co_yield nullptr;
}

}  // namespace

int main() {
  constexpr int kComponents = 10000;
  constexpr int kRoutines = 10000;
  constexpr int kWarmup = 20;
  constexpr int kFrames = 500;

  host::ManualClock clock(1.0 / 30.0);
  host::Engine engine(clock);
  std::vector<std::shared_ptr<host::GameObject>> objects;
  for (int i = 0; i < kComponents; ++i) {
    auto go = host::GameObject::Create("obj");
    auto* c = go->AddComponent<Empty>();
    if (i < kRoutines) c->StartCoroutine(Forever());
    objects.push_back(std::move(go));
  }
  engine.StepFrames(kWarmup);

  long before = bench_alloc::Count();
  auto start = std::chrono::steady_clock::now();
  engine.StepFrames(kFrames);
  auto elapsed = std::chrono::steady_clock::now() - start;
  long allocs = bench_alloc::Count() - before;

  double frameUs = std::chrono::duration<double, std::micro>(elapsed).count() / kFrames;
  std::printf("components=%d routines=%zu frames=%d\n", kComponents, engine.routines().RunningCount(), kFrames);
  std::printf("target: frame_us < 2000, allocs_per_frame = 0\n");
  std::printf("frame_us=%.0f allocs_per_frame=%ld\n", frameUs, allocs / kFrames);
  return 0;
}
