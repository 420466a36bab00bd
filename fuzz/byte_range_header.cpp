// The development server's Range header: the first eight bytes are the size
// of the file served, the rest the header text. Whatever the header says,
// the answer is the whole file, an unsatisfiable range, or a non-empty range
// that lies inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "devserver/byte_range.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::uint64_t raw = 0;
  const size_t head = size < sizeof raw ? size : sizeof raw;
  std::memcpy(&raw, data, head);
  // Small sizes most of the time, every size now and then.
  const std::int64_t fileSize = (raw & 1) != 0 ? static_cast<std::int64_t>(raw >> 1)
                                               : static_cast<std::int64_t>((raw >> 1) % 4096);
  const std::string_view header(reinterpret_cast<const char*>(data) + head, size - head);

  const devserver::ByteRange r = devserver::ResolveByteRange(header, fileSize);
  switch (r.kind) {
    case devserver::ByteRange::Kind::Whole:
      if (r.first != 0 || r.length != fileSize) std::abort();
      break;
    case devserver::ByteRange::Kind::Partial:
      if (r.first < 0 || r.length < 1 || r.first >= fileSize) std::abort();
      if (r.length > fileSize - r.first) std::abort();
      break;
    case devserver::ByteRange::Kind::Unsatisfiable:
      break;
    default:
      std::abort();
  }
  if (header.find("bytes=") == std::string_view::npos && r.kind != devserver::ByteRange::Kind::Whole) std::abort();
  return 0;
}
