/*
 * Hands out a pooled sample only while the switch is on, marking it active before the caller
 * receives it.
 */
#include "hybrid/foundation/utils/perf_sample.h"

#include "hybrid/foundation/pools/pool_mgr.h"

namespace hybrid {

std::shared_ptr<PerfSample> PerfSample::_Create(std::string_view name) {
  if (!_IsEnable.load()) return nullptr;
  std::shared_ptr<PerfSample> sample = PoolMgr::Inst().Get<PerfSample>();
  if (sample) sample->m_sample.store(true);
  return sample;
}

}  // namespace hybrid
