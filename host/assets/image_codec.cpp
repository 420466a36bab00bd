#include "host/assets/image_codec.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

// The only definitions of the stb implementations in the program.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 8192
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

static_assert(STBI_MAX_DIMENSIONS == host::kMaxImageDimension);

namespace host {

namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Checks the chunk layout before stb_image sees it, for two of its habits:
// it reserves memory for a chunk's announced length before reading it (a
// short file announcing gigabytes would allocate them), and it copies an
// empty image-data chunk that comes before any image data from a null buffer
// (undefined behaviour). A chunk longer than what is left before the end
// chunk is refused (stb_image would fail on it after the allocation); empty
// image-data chunks carry nothing and are dropped from a copy in `out`.
enum class Layout { AsIs, Cleaned, Truncated };
Layout CheckChunks(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  constexpr size_t kSignature = 8;
  if (data.size() < kSignature) return Layout::AsIs;  // stb_image refuses it
  bool dropped = false;
  size_t pos = kSignature;
  size_t copiedTo = 0;
  while (data.size() - pos >= 8) {
    uint32_t length = BigEndian32(data.data() + pos);
    const uint8_t* type = data.data() + pos + 4;
    if (length > data.size() - pos - 8 || data.size() - pos - 8 - length < 4) return Layout::Truncated;
    if (length == 0 && std::memcmp(type, "IDAT", 4) == 0) {
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(copiedTo),
                 data.begin() + static_cast<std::ptrdiff_t>(pos));
      copiedTo = pos + 12;
      dropped = true;
    }
    pos += 12 + static_cast<size_t>(length);
    if (std::memcmp(type, "IEND", 4) == 0) break;
  }
  if (!dropped) return Layout::AsIs;
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(copiedTo), data.end());
  return Layout::Cleaned;
}

}  // namespace

std::optional<Image> DecodePNG(std::span<const uint8_t> data, std::string* error) {
  auto fail = [&](const char* reason) -> std::optional<Image> {
    if (error) *error = reason;
    return std::nullopt;
  };
  if (data.empty()) return fail("no data");
  if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return fail("too large");
  std::vector<uint8_t> cleaned;
  switch (CheckChunks(data, cleaned)) {
    case Layout::Truncated: return fail("truncated chunk");
    case Layout::Cleaned: data = cleaned; break;
    case Layout::AsIs: break;
  }
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &channels, 4);
  if (!pixels) return fail(stbi_failure_reason() ? stbi_failure_reason() : "not a PNG image");
  Image image;
  image.width = w;
  image.height = h;
  image.rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(pixels);
  return image;
}

std::vector<uint8_t> EncodePNG(int width, int height, std::span<const uint8_t> rgba) {
  if (width <= 0 || height <= 0 || width > kMaxImageDimension || height > kMaxImageDimension) return {};
  if (rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) return {};
  std::vector<uint8_t> out;
  auto sink = [](void* context, void* bytes, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(context);
    auto* b = static_cast<const uint8_t*>(bytes);
    v->insert(v->end(), b, b + size);
  };
  if (!stbi_write_png_to_func(sink, &out, width, height, 4, rgba.data(), width * 4)) return {};
  return out;
}

bool WritePNGFile(const std::string& path, int width, int height, std::span<const uint8_t> rgba) {
  auto bytes = EncodePNG(width, height, rgba);
  if (bytes.empty()) return false;
  std::filesystem::path target(path);
  std::filesystem::path temp = target;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace host
