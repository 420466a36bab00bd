/*
 * Decodes PNG bytes into 8-bit RGBA pixels and encodes such pixels back, with libpng doing the
 * codec work. DecodePNG first walks the chunks itself and checks the dimensions and the amount of
 * image data; only then does it allocate pixels and call ReadImage, so an image refused by these
 * checks costs no pixel memory. libpng errors leave ReadImage and WriteImage by a jump from
 * OnError, so buffers with destructors belong in their callers. The one state shared between calls
 * is the atomic size limit, which applies to both directions.
 */
#include "host/assets/image_codec.h"

#include <png.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

#include "host/platform/log.h"

namespace host {

namespace {

// May be read and set from different threads; relaxed order is enough because no other data is
// published through it.
std::atomic<int> g_maxImageSize{kMaxImageDimension};

// Ancillary chunks kept in memory at most (libpng's chunk cache) and the
// bytes one chunk may take; textures need none of the large ones.
constexpr png_uint_32 kChunkCacheMax = 128;
constexpr png_alloc_size_t kChunkMallocMax = 1u << 20;

// Chunks libpng would read (and for some, inflate) that a texture does not
// use: skipped unread. Each name is followed by its terminating zero.
constexpr png_byte kSkippedChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
// Five bytes per name, counting the terminator the literal itself adds after the last one: 85 / 5
// = 17.
constexpr int kSkippedChunkCount = sizeof(kSkippedChunks) / 5;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// What the chunk walk learnt before libpng sees the bytes.
struct Header {
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 0;
  int colorType = 0;
  bool interlaced = false;
  uint64_t imageDataBytes = 0;  // sum of the IDAT chunk lengths
};

// Bytes of filtered scanlines (one filter byte a row) that an image of this
// header inflates to.
uint64_t InflatedSize(const Header& h) {
  int channels = 4;
  switch (h.colorType) {
    case 0: channels = 1; break;  // grey
    case 2: channels = 3; break;  // RGB
    case 3: channels = 1; break;  // palette
    case 4: channels = 2; break;  // grey + alpha
    case 6: channels = 4; break;  // RGBA
    default: channels = 4; break;  // invalid: libpng refuses it, count generously
  }
  // A depth outside 1 to 16 counts as 16, so the estimate errs on the high side and the refusal is
  // left to libpng.
  const uint64_t bits = static_cast<uint64_t>(channels) * static_cast<uint64_t>(h.bitDepth > 0 && h.bitDepth <= 16 ? h.bitDepth : 16);
  auto rows = [&](uint64_t width, uint64_t height) -> uint64_t {
    if (width == 0 || height == 0) return 0;
    // Rounds the row up to whole bytes and adds its filter byte: 10 RGB pixels of 8 bits make (240
    // + 7) / 8 + 1 = 31 bytes, ten such rows 310.
    return height * ((width * bits + 7) / 8 + 1);
  };
  if (!h.interlaced) return rows(h.width, h.height);
  // Adam7: starting column/row and step of each of the seven passes.
  static const int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const auto& p : kPass) {
    // Columns this pass covers, rounded up: width 10 gives (10 + 7) / 8 = 2 in the first pass and
    // (10 - 4 + 7) / 8 = 1 in the second. The comparison keeps the unsigned subtraction from
    // wrapping when the image is too narrow for the pass, which then adds nothing, not even filter
    // bytes.
    const uint64_t w = h.width > static_cast<uint32_t>(p[0]) ? (h.width - p[0] + p[2] - 1) / p[2] : 0;
    const uint64_t ht = h.height > static_cast<uint32_t>(p[1]) ? (h.height - p[1] + p[3] - 1) / p[3] : 0;
    total += rows(w, ht);
  }
  return total;
}

// The most compressed bytes a sane encoder writes for `inflated` bytes:
// deflate's stored blocks add 5 bytes per block, zlib 6 bytes; the rest is
// slack for encoders that cut their data into many small chunks and blocks.
uint64_t CompressedBound(uint64_t inflated) { return inflated + inflated / 64 + 1024; }

// Ok means the chunk lengths fit the data as far as the walk went, not that the image is valid: a
// missing end chunk or a wrong checksum is left to libpng.
enum class Walk { Ok, NotPng, Truncated, NoHeader };

// Walks the chunk layout up to the end chunk: a chunk longer than what is
// left of the file is refused before anything allocates for it.
Walk WalkChunks(std::span<const uint8_t> data, Header& header) {
  if (data.size() < sizeof kSignature || std::memcmp(data.data(), kSignature, sizeof kSignature) != 0)
    return Walk::NotPng;
  size_t pos = sizeof kSignature;
  bool first = true;
  while (data.size() - pos >= 8) {
    const uint32_t length = BigEndian32(data.data() + pos);
    const uint8_t* type = data.data() + pos + 4;
    // The loop condition guarantees the 8 bytes subtracted here. Subtracting from what is left
    // avoids a sum that could overflow; the second test asks for the 4 checksum bytes after the
    // body.
    if (length > data.size() - pos - 8 || data.size() - pos - 8 - length < 4) return Walk::Truncated;
    const uint8_t* body = data.data() + pos + 8;
    if (first) {
      // The fixed length of 13 is what allows the reads up to body[12] below.
      if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) return Walk::NoHeader;
      header.width = BigEndian32(body);
      header.height = BigEndian32(body + 4);
      header.bitDepth = body[8];
      header.colorType = body[9];
      header.interlaced = body[12] != 0;
      first = false;
    }
    if (std::memcmp(type, "IDAT", 4) == 0) header.imageDataBytes += length;
    // 12 is the length, type and checksum fields, 4 bytes each.
    pos += 12 + static_cast<size_t>(length);
    if (std::memcmp(type, "IEND", 4) == 0) break;
  }
  return first ? Walk::NoHeader : Walk::Ok;
}

struct CodecError {
  char message[160] = {};
};

// libpng requires that its error handler does not return. The message is copied into the caller's
// CodecError, cut to 159 characters, before the jump to the setjmp point.
void OnError(png_structp png, png_const_charp message) {
  auto* e = static_cast<CodecError*>(png_get_error_ptr(png));
  std::snprintf(e->message, sizeof e->message, "%s", message ? message : "invalid PNG data");
  png_longjmp(png, 1);
}

// Drops warnings; with no handler given, libpng would use its own, which prints them.
void OnWarning(png_structp, png_const_charp) {}

struct Reader {
  std::span<const uint8_t> data;
  size_t pos = 0;
};

void ReadBytes(png_structp png, png_bytep out, size_t length) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // png_error does not return, so the copy runs only when all requested bytes are there.
  if (length > r->data.size() - r->pos) png_error(png, "unexpected end of the image data");
  std::memcpy(out, r->data.data() + r->pos, length);
  r->pos += length;
}

// libpng reports errors by jumping back here: only trivially destructible
// locals live in this frame; the pixel memory and row table belong to the
// caller.
bool ReadImage(std::span<const uint8_t> data, png_uint_32 limit, png_bytepp rows, size_t rowBytes,
               CodecError& error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
  if (!png) {
    std::snprintf(error.message, sizeof error.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(error.message, sizeof error.message, "out of memory");
    return false;
  }
  Reader reader{data, 0};
  // A libpng error raised below lands here. png and info are set before this line and stay
  // unchanged until they are destroyed, so their values are still defined after the jump. Calls
  // that can raise an error belong below it.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, ReadBytes);
  // Has to precede png_read_info, which checks the header against these limits.
  png_set_user_limits(png, limit, limit);
  png_set_chunk_cache_max(png, kChunkCacheMax);
  png_set_chunk_malloc_max(png, kChunkMallocMax);
  // With no list this sets the rule for chunks libpng does not know; the next call adds the known
  // ones to skip.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, kSkippedChunkCount);
  png_read_info(png, info);

  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  // From here every input form is steered to 8-bit RGBA. A 2-bit grey image, for example, becomes
  // 8-bit grey, then RGB, then gets an alpha of 255.
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Takes effect only where the pixels have no alpha by now, so alpha from the file or from tRNS
  // is kept.
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Last check before libpng writes through the caller's row pointers: a row longer than rowBytes
  // would run into the next one, and the last past the buffer.
  if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected pixel layout");
  png_read_image(png, rows);
  // Reads on to the end chunk, so an error found after the pixels can still refuse the image.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

struct Writer {
  std::vector<uint8_t>* out;
};

void WriteBytes(png_structp png, png_bytep bytes, size_t length) {
  auto* w = static_cast<Writer*>(png_get_io_ptr(png));
  try {
    w->out->insert(w->out->end(), bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}

// Nothing to flush in memory, but the function is needed: given null, libpng would use its own,
// which expects a FILE.
void FlushBytes(png_structp) {}

bool WriteImage(png_uint_32 width, png_uint_32 height, png_bytepp rows, std::vector<uint8_t>& out, CodecError& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  Writer writer{&out};
  // After a failure `out` may hold part of an image; EncodePNG discards it.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &writer, WriteBytes, FlushBytes);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

int maxImageSize() { return g_maxImageSize.load(std::memory_order_relaxed); }

// Zero or less restores the default, and values above the ceiling are cut to it.
void SetMaxImageSize(int pixels) {
  if (pixels <= 0) pixels = kMaxImageDimension;
  if (pixels > kMaxImageSizeCeiling) pixels = kMaxImageSizeCeiling;
  g_maxImageSize.store(pixels, std::memory_order_relaxed);
}

std::optional<Image> DecodePNG(std::span<const uint8_t> data, std::string* error) {
  auto fail = [&](std::string reason) -> std::optional<Image> {
    if (error) *error = std::move(reason);
    return std::nullopt;
  };
  if (data.empty()) return fail("no data");
  Header header;
  switch (WalkChunks(data, header)) {
    case Walk::NotPng: return fail("not a PNG image");
    case Walk::Truncated: return fail("truncated chunk");
    case Walk::NoHeader: return fail("no image header");
    case Walk::Ok: break;
  }
  if (header.width == 0 || header.height == 0) return fail("empty image");
  // Read once, so the check, the message and libpng agree even if another thread changes the limit
  // meanwhile.
  const int limit = maxImageSize();
  if (header.width > static_cast<uint32_t>(limit) || header.height > static_cast<uint32_t>(limit)) {
    const std::string size = std::to_string(header.width) + "x" + std::to_string(header.height);
    Debug::LogWarning("PNG: refused an image of " + size + " pixels, larger than the maximum image size " +
                      std::to_string(limit));
    return fail("image of " + size + " pixels is larger than the maximum image size " + std::to_string(limit));
  }
  // Comes after the size check, so it works on bounded dimensions. A 1x1 grey image of 8 bits
  // inflates to 2 bytes, so up to 2 + 0 + 1024 = 1026 bytes of image data are accepted.
  const uint64_t needed = InflatedSize(header);
  if (header.imageDataBytes > CompressedBound(needed)) {
    std::string reason = std::to_string(header.imageDataBytes) + " bytes of image data for a " +
                         std::to_string(header.width) + "x" + std::to_string(header.height) +
                         " image, which needs at most " + std::to_string(CompressedBound(needed));
    Debug::LogWarning("PNG: refused " + reason);
    return fail(std::move(reason));
  }

  Image image;
  image.width = static_cast<int>(header.width);
  image.height = static_cast<int>(header.height);
  const size_t rowBytes = static_cast<size_t>(header.width) * 4;
  std::vector<png_bytep> rows;
  try {
    // A 4096x4096 image takes 64 MiB here. The allocation is made in this frame because a libpng
    // jump would skip the vector's destructor in ReadImage.
    image.rgba.resize(rowBytes * header.height);
    rows.resize(header.height);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = image.rgba.data() + y * rowBytes;
  CodecError codecError;
  if (!ReadImage(data, static_cast<png_uint_32>(limit), rows.data(), rowBytes, codecError))
    return fail(codecError.message[0] ? codecError.message : "invalid PNG data");
  return image;
}

// Empty stands for refused arguments or a libpng error; a written PNG has at least its signature.
// `rgba` must hold exactly width * height * 4 bytes, rows from the top without padding: 16 for
// 2x2.
std::vector<uint8_t> EncodePNG(int width, int height, std::span<const uint8_t> rgba) {
  const int limit = maxImageSize();
  if (width <= 0 || height <= 0 || width > limit || height > limit) return {};
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  if (rgba.size() != rowBytes * static_cast<size_t>(height)) return {};
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  // libpng only reads the rows it is given to write.
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = const_cast<png_bytep>(rgba.data() + y * rowBytes);
  std::vector<uint8_t> out;
  CodecError error;
  if (!WriteImage(static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), rows.data(), out, error))
    return {};
  return out;
}

// Writes a temporary file beside the target and renames it over the target, so a failed write
// leaves an existing file as it was. Being in the same directory, the rename needs no copy across
// file systems.
bool WritePNGFile(const std::string& path, int width, int height, std::span<const uint8_t> rgba) {
  auto bytes = EncodePNG(width, height, rgba);
  if (bytes.empty()) return false;
  std::filesystem::path target(path);
  std::filesystem::path temp = target;
  temp += ".tmp";
  {
    // The enclosing block closes the stream before the rename, which some platforms refuse for an
    // open file.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    // Tested after the flush, because buffered bytes may fail to be written only then.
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
