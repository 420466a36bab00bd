// The merged special-configuration file comes from disk: any bytes give the
// entries that lie inside the file, and nothing is read outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hybrid/tables/file_middle/merged_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = hybrid::DecodeMergedConfig(std::span<const uint8_t>(data, size));
  // Every entry is a slice of the file (slices may overlap, but none is
  // longer than the file).
  for (const auto& e : parsed.entries)
    if (e.key.size() + e.text.size() > size) std::abort();
  return 0;
}
