/*
 * Keeps the single registry instance behind its own mutex and reports pool usage, turning the
 * counts into text under the registry's lock and logging only after that lock is released.
 */
#include "hybrid/foundation/pools/pool_mgr.h"

#include <cxxabi.h>

#include <cstdlib>

#include "hybrid/foundation/log/tcfc.h"

namespace hybrid {

namespace {

std::mutex g_instMutex;
std::unique_ptr<PoolMgr> m_Inst;

}  // namespace

namespace detail {
std::string FullTypeName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns malloc'ed memory, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(type.name());
}
}  // namespace detail

PoolMgr& PoolMgr::Inst() {
  std::lock_guard lock(g_instMutex);
  if (!m_Inst) m_Inst = std::make_unique<PoolMgr>();
  return *m_Inst;
}

void PoolMgr::Destroy() {
  // Declared outside the locked block so the pools are destroyed after unlocking; an element
  // destructor calling Inst() would otherwise deadlock.
  std::unique_ptr<PoolMgr> dropped;
  {
    std::lock_guard lock(g_instMutex);
    dropped = std::move(m_Inst);
  }
}

void PoolMgr::LogOut() const {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& key : m_order) {
      const Entry& e = m_mDic.at(key);
      lines.push_back("[" + e.typeName + "] New FreeCount:" + std::to_string(e.pool->AvailableCount()) +
                      " UseCount:" + std::to_string(e.pool->InUseCount()));
    }
  }
  for (const auto& line : lines) TCFC::LOG(line);
}

}  // namespace hybrid
