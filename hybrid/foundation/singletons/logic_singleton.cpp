#include "hybrid/foundation/singletons/logic_singleton.h"

#include <utility>

namespace hybrid {

void CAutoSingleton::AutoFree() {
  // Taken out first: a release that makes another singleton registers it in
  // the (now empty) list instead of changing the list being walked.
  List released;
  std::swap(released, AutoList());
  for (auto& s : released) s->DestroyIns();
}

}  // namespace hybrid
