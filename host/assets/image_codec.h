// PNG decoding and encoding of 8-bit RGBA images (textures, screenshots).
//
// The one place that wraps libpng; everything else uses these functions.
// Pixels are rows from the top of the image down, four bytes per pixel (red,
// green, blue, alpha). Any thread.
//
// Image files come from downloads and bundles, so decoding treats its input
// as hostile: PNG only; libpng's user limits bound the width and height, the
// number of ancillary chunks kept and the memory one chunk may take; text,
// colour-profile and other ancillary chunks the textures do not use are
// skipped unread; the chunk layout is checked before decoding (a chunk longer
// than the rest of the file, image data beyond what the declared size can
// need), and images wider or taller than maxImageSize() are refused before
// any pixel memory is taken. Refusals of oversize data and of images above
// the maximum size are logged as warnings ("PNG: ...").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host {

// The default maximum width and height, in pixels.
inline constexpr int kMaxImageDimension = 8192;
// The largest maximum a setting may choose (the pixel count of such an image
// still fits the address space).
inline constexpr int kMaxImageSizeCeiling = 65536;

// The maximum width and height of images decoded or encoded, process-wide
// (the "maxImageSize" application setting). Values <= 0 go back to the
// default; values above kMaxImageSizeCeiling are taken as that ceiling.
int maxImageSize();
void SetMaxImageSize(int pixels);

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

// The decoded image, or nullopt with the reason in `error` (when given).
std::optional<Image> DecodePNG(std::span<const uint8_t> data, std::string* error = nullptr);

// PNG bytes of a width x height RGBA image; empty when the sizes do not
// match the pixel count or exceed maxImageSize().
std::vector<uint8_t> EncodePNG(int width, int height, std::span<const uint8_t> rgba);

// Writes EncodePNG's bytes to `path` (through a temporary file renamed into
// place); false when encoding or writing fails.
bool WritePNGFile(const std::string& path, int width, int height, std::span<const uint8_t> rgba);

}  // namespace host
