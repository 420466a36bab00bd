// Image files come from packages and downloads: decoding any bytes must end
// in an image of the announced size or a clean refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "host/assets/image_codec.h"
#include "host/platform/log.h"

namespace {
// Refusals are logged as warnings: expected here, and kept off the console.
const bool kQuiet = [] {
  host::Debug::SetConsoleEnabled(false);
  return true;
}();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto image = host::DecodePNG(std::span<const uint8_t>(data, size));
  if (image) {
    if (image->width <= 0 || image->height <= 0 || image->width > host::maxImageSize() ||
        image->height > host::maxImageSize() ||
        image->rgba.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4)
      std::abort();
  }
  return 0;
}
