// PNG files made for tests with zlib alone, independent of the host's codec:
// well-formed images of any colour type and hostile layouts (too much image
// data, chunks that lie about their size).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host::png_test_support {

inline void PutBigEndian32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// One chunk with its length and CRC.
inline std::string PngChunk(const std::string& type, const std::string& body) {
  std::string out;
  PutBigEndian32(out, static_cast<uint32_t>(body.size()));
  std::string typed = type + body;
  out += typed;
  PutBigEndian32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                  static_cast<uInt>(typed.size()))));
  return out;
}

inline std::string PngSignature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

inline std::string PngHeader(uint32_t width, uint32_t height, int bitDepth, int colorType, int interlace = 0) {
  std::string ihdr;
  PutBigEndian32(ihdr, width);
  PutBigEndian32(ihdr, height);
  ihdr.push_back(static_cast<char>(bitDepth));
  ihdr.push_back(static_cast<char>(colorType));
  ihdr.push_back(0);
  ihdr.push_back(0);
  ihdr.push_back(static_cast<char>(interlace));
  return PngChunk("IHDR", ihdr);
}

inline std::string Deflate(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  out.resize(size);
  return out;
}

// Filtered scanlines (filter 0) of `pixels`, rows of `rowBytes` bytes.
inline std::string Scanlines(const std::vector<uint8_t>& pixels, size_t rowBytes) {
  std::string raw;
  for (size_t at = 0; at < pixels.size(); at += rowBytes) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(pixels.data() + at), rowBytes);
  }
  return raw;
}

// An 8-bit RGBA image of w x h pixels.
inline std::string MakeRgbaPng(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
  return PngSignature() + PngHeader(w, h, 8, 6) + PngChunk("IDAT", Deflate(Scanlines(rgba, size_t{w} * 4))) +
         PngChunk("IEND", "");
}

}  // namespace host::png_test_support
