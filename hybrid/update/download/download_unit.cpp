#include "hybrid/update/download/download_unit.h"

namespace hybrid {

bool IDownloadUnit::IsCompleted() { return m_bDone || (!GetError().empty() && m_iRepeatCount >= m_iRepeatMax); }

}  // namespace hybrid
