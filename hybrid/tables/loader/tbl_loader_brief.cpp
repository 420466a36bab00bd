// The brief-backed side of CTBLLoader: attaching a stored index and reading
// single records through it.
#include "hybrid/tables/loader/tbl_loader.h"

namespace hybrid {

// Records are read through the brief once the brief reader provides them;
// until then a loader answers only from memory.
CTBLLoader::LinePtr CTBLLoader::BriefLine(int) const { return nullptr; }

void CTBLLoader::SetBrief(std::shared_ptr<CTBLFileBrief> brf) { m_brf = std::move(brf); }

}  // namespace hybrid
