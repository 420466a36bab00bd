// PerfSample: a scoped performance-sample marker from the pool registry.
//
//   {
//     hybrid::PerfSampleScope sample(hybrid::PerfSample::_Create("LoadTables"));
//     ...  // the section being measured
//   }      // disposed: back to its pool
//
// While the static switch _IsEnable is off (the default) _Create answers null
// and costs nothing; otherwise it takes an instance from PoolMgr (its pool is
// made on first use) and marks it active (m_bSample). Disposing an instance
// returns it to its pool, and recycling clears the mark. The name is not
// kept. Any thread (the pool and the switch are thread-safe).
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "hybrid/foundation/pools/recyclable.h"

namespace hybrid {

class PerfSample : public ObjectPool::RecyclableObject {
 public:
  // Off by default: no markers are made.
  static inline std::atomic<bool> _IsEnable{false};

  // A marked instance from the pool, or null while sampling is off.
  static std::shared_ptr<PerfSample> _Create(std::string_view name);

  PerfSample() = default;

  // True between _Create and the return to the pool.
  bool m_bSample() const { return m_sample.load(); }

  void Recycle() override { m_sample.store(false); }

 private:
  std::atomic<bool> m_sample{false};
};

// Disposes the sample it holds (if any) when it goes out of scope.
class PerfSampleScope {
 public:
  explicit PerfSampleScope(std::shared_ptr<PerfSample> sample) : m_sample(std::move(sample)) {}
  ~PerfSampleScope() {
    if (m_sample) m_sample->Dispose();
  }
  PerfSampleScope(const PerfSampleScope&) = delete;
  PerfSampleScope& operator=(const PerfSampleScope&) = delete;

  PerfSample* get() const { return m_sample.get(); }

 private:
  std::shared_ptr<PerfSample> m_sample;
};

}  // namespace hybrid
