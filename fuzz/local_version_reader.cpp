// The local version file comes from disk: any bytes give a version text or
// the failed check of a file with fewer than two lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "hybrid/foundation/log/tck.h"
#include "hybrid/tables/file_middle/local_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    std::string version = hybrid::DecodeLocalVersion(std::span<const uint8_t>(data, size));
    if (version.find('\n') != std::string::npos) std::abort();
  } catch (const hybrid::CheckError&) {
  }
  return 0;
}
