// Relation files of the game code's own bundles are read from the local
// resource tree as JSON text: any text must be read or refused with a log
// line, never crash, and no relation whose host path or export folder
// leaves the tree may be kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/own_log_folder.h"
#include "host/platform/log.h"
#include "hybrid/bundles/al_load_relation.h"
#include "hybrid/update/batch/update_path.h"

namespace {

const bool kQuiet = [] {
  host::Debug::SetConsoleEnabled(false);
  fuzz_support::UseOwnLogFolder("relation-json");
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& rel = hybrid::ALLoadRelation::GetInstance();
  rel.Reset();
  rel.ParseRelation(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& [target, r] : rel.m_dicHostRelation) {
    if (r == nullptr || r->m_szTgtObject != target) std::abort();
    if (!r->m_szHostObject.empty() && !hybrid::IsSafeUpdatePath(r->m_szHostObject)) std::abort();
    if (!r->m_szExportDir.empty() && !hybrid::IsSafeUpdatePath(r->m_szExportDir)) std::abort();
  }
  for (const auto& [host, deps] : rel.m_dicDependRelation)
    if (deps.empty()) std::abort();
  return 0;
}
