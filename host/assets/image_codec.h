// PNG decoding and encoding of 8-bit RGBA images (textures, screenshots).
//
// The one place that wraps stb_image and stb_image_write; everything else
// uses these functions. Pixels are rows from the top of the image down, four
// bytes per pixel (red, green, blue, alpha). Decoding accepts PNG only (the
// image files come from downloads and packages) and refuses images wider or
// taller than kMaxImageDimension. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host {

inline constexpr int kMaxImageDimension = 8192;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

// The decoded image, or nullopt with the reason in `error` (when given).
std::optional<Image> DecodePNG(std::span<const uint8_t> data, std::string* error = nullptr);

// PNG bytes of a width x height RGBA image; empty when the sizes do not
// match the pixel count.
std::vector<uint8_t> EncodePNG(int width, int height, std::span<const uint8_t> rgba);

// Writes EncodePNG's bytes to `path` (through a temporary file renamed into
// place); false when encoding or writing fails.
bool WritePNGFile(const std::string& path, int width, int height, std::span<const uint8_t> rgba);

}  // namespace host
