/*
 * Forces template instantiations and service symbols into the program so that separately loaded
 * modules can link against them. The explicit instantiations emit whole classes, and the two Init
 * functions add references from ordinary code, which count as soon as their addresses are taken,
 * without a call. RegisterAotModules() is the part with an effect at run time: it tells the code
 * runtime which module names are built in.
 */
#include "hybrid/startup/hotcode/hybrid_init_split_aot.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/core/component.h"
#include "host/core/math.h"
#include "host/platform/code_runtime.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/log/thread_queue.h"
#include "hybrid/foundation/pools/concurrent_pool.h"
#include "hybrid/startup/hotcode/hybrid_init_split.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"

// Containers and callbacks over value types that game code keeps.
template class std::vector<std::int32_t>;
template class std::vector<float>;
template class std::vector<std::uint8_t>;
template class std::vector<host::Vector3>;
template class std::vector<std::string>;
template class std::map<std::int32_t, std::int32_t>;
template class std::map<std::string, std::int32_t>;
template class std::function<void(std::int32_t)>;
template class std::function<void(float)>;
template class std::function<void(const std::string&)>;
template class std::function<bool(std::int32_t, std::int32_t)>;

namespace hybrid {

// An explicit instantiation emits every non-template member, where ordinary use would emit just
// the members called here. A module may need one of the others.
template class Singleton<Singleton_AOT>;
template class CLogicSingleton<CLogicSingleton_AOT>;
template class ObjectPool::ConcurrentPool<IRecyclable_AOT>;
template class ThreadQueue<std::string>;

void HybridInitSplit_AOT::InitAOTType() {
  (void)Singleton_AOT::Instance();
  (void)SingletonComponent_AOT::Instance();
  (void)CLogicSingleton_AOT::Inst();
  ObjectPool::ConcurrentPool<IRecyclable_AOT> pool("IRecyclable_AOT");
  (void)pool.Acquire();
  // The write through operator[] instantiates the map's hashing, node allocation and insertion for
  // this value type; a mere declaration would not.
  std::unordered_map<std::int32_t, host::Vector3> positions;
  positions[0] = host::Vector3{};
}

// The static_casts pick the string_view overload of each log function, since the address of an
// overloaded name is ambiguous without a target type.
void HybridInitSplit_AOT::InitAOTMethods() {
  // The services a module calls; taking their addresses keeps them.
  static volatile const void* kept[] = {
      reinterpret_cast<const void*>(&host::ComponentRegistry::Add),
      reinterpret_cast<const void*>(static_cast<void (*)(std::string_view)>(&TCFC::LOG)),
      reinterpret_cast<const void*>(static_cast<void (*)(std::string_view)>(&TCFC::TINFO)),
      reinterpret_cast<const void*>(static_cast<void (*)(std::string_view)>(&TCFC::TWARNING)),
      reinterpret_cast<const void*>(static_cast<void (*)(std::string_view)>(&TCFC::TERRO)),
      reinterpret_cast<const void*>(&CFileMiddle::getMD5Str),
      reinterpret_cast<const void*>(&CTBLInfo_BaseStatic::Inst),
  };
  (void)kept;
}

bool HybridInitSplit_AOT::XmlSerializerExists() {
  // This build has no XML object serialiser for game code: the layer reads
  // its one XML answer (the address web service) with its own reader.
  return false;
}

void HybridInitSplit_AOT::RegisterAotModules() {
  // This walks the built-in list, not one from the settings, because the modules in the program
  // are fixed when it is built.
  for (const std::string& entry : HybridInitSplit::kDefaultMetadata())
    host::CodeRuntime::RegisterAotModule(HybridInitSplit::ModuleNameOf(entry));
}

}  // namespace hybrid
