// Converted local copies come from disk: whatever length they declare, the
// text is read from inside the buffer only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hybrid/tables/file_middle/converted_copy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  for (bool header : {true, false}) {
    for (bool unicode : {true, false}) {
      auto r = hybrid::DecodeConvertedCopy(bytes, header, unicode);
      if (r.fileLength != static_cast<std::int64_t>(size)) std::abort();
      // UTF-8 text of at most 3 bytes per input byte pair or byte.
      if (r.text.size() > 3 * size + 3) std::abort();
    }
  }
  return 0;
}
