// StreamVersion.txt comes with the package: any bytes, decoded as the update
// manager decodes them, must read as a version file or as none.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hybrid/foundation/text_encoding.h"
#include "hybrid/update/manager/stream_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = hybrid::DecodeTextWithByteOrderMark(hybrid::ByteView(data, size), hybrid::TextEncoding::Utf16LE);
  if (const auto info = hybrid::ParseStreamVersionText(text)) {
    if (info->version.find(':') != std::string::npos) __builtin_trap();
  }
  return 0;
}
