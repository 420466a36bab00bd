// Decoding PNG files that arrive from downloads and bundles: every colour
// type becomes RGBA, and hostile files are refused before they cost memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/assets/image_codec.h"
#include "platform_test_support.h"
#include "png_test_support.h"

namespace {

namespace pngts = host::png_test_support;
using host::testing_support::LogCapture;

// A view and not a copy, so the string must outlive its use. A temporary passed inside a call
// lasts until that whole expression ends, which is enough for a decode.
std::span<const uint8_t> CodecBytes(const std::string& s) {
  return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Restores the process-wide maximum image size.
struct MaxImageSizeScope {
  explicit MaxImageSizeScope(int pixels) { host::SetMaxImageSize(pixels); }
  // Zero selects the default instead of a remembered earlier value, so a scope belongs where the
  // default was in force before it.
  ~MaxImageSizeScope() { host::SetMaxImageSize(0); }
};

// The files are put together chunk by chunk, because each case needs a pixel layout of its own.
// The header takes width, height, bit depth and colour type, then an optional interlace flag, and
// every row of image data starts with a filter byte, here 0 for unfiltered.
TEST(ImageCodecDecode, EveryColourTypeBecomesRgba) {
  struct Case {
    const char* what;
    std::string png;
    int width;
    // Four bytes a pixel, row after row, whatever the source format was.
    std::vector<uint8_t> rgba;
  };
  // Grey 1 bit: 1 0 1 in one byte (10100000).
  const std::string grey1 = pngts::PngSignature() + pngts::PngHeader(3, 1, 1, 0) +
                            pngts::PngChunk("IDAT", pngts::Deflate(std::string("\0\xA0", 2))) +
                            pngts::PngChunk("IEND", "");
  // After the filter byte come two pixels, 0x10 and 0x80. The length 3 is given explicitly because
  // the string would otherwise end at its leading zero byte.
  const std::string grey8 = pngts::PngSignature() + pngts::PngHeader(2, 1, 8, 0) +
                            pngts::PngChunk("IDAT", pngts::Deflate(std::string("\0\x10\x80", 3))) +
                            pngts::PngChunk("IEND", "");
  // 16-bit grey keeps the high byte.
  const std::string grey16 = pngts::PngSignature() + pngts::PngHeader(1, 1, 16, 0) +
                             pngts::PngChunk("IDAT", pngts::Deflate(std::string("\0\x12\x34", 3))) +
                             pngts::PngChunk("IEND", "");
  // Colour type 4 stores grey and then alpha, so 0x40 is repeated into three channels and 0x7F is
  // kept as it is.
  const std::string greyAlpha = pngts::PngSignature() + pngts::PngHeader(1, 1, 8, 4) +
                                pngts::PngChunk("IDAT", pngts::Deflate(std::string("\0\x40\x7F", 3))) +
                                pngts::PngChunk("IEND", "");
  // RGB with a transparent colour (tRNS) 1,2,3.
  const std::string rgbKey = pngts::PngSignature() + pngts::PngHeader(2, 1, 8, 2) +
                             pngts::PngChunk("tRNS", std::string("\0\x01\0\x02\0\x03", 6)) +
                             pngts::PngChunk("IDAT", pngts::Deflate(std::string("\0\x01\x02\x03\x04\x05\x06", 7))) +
                             pngts::PngChunk("IEND", "");
  // Palette of two colours, the first half transparent.
  const std::string palette = pngts::PngSignature() + pngts::PngHeader(2, 1, 8, 3) +
                              pngts::PngChunk("PLTE", std::string("\xFF\0\0\0\0\xFF", 6)) +
                              pngts::PngChunk("tRNS", std::string("\x80", 1)) +
                              pngts::PngChunk("IDAT", pngts::Deflate(std::string("\0\x00\x01", 3))) +
                              pngts::PngChunk("IEND", "");
  // Interlaced 2x2 RGBA: Adam7 passes 1 (0,0), 6 (1,0), 7 (row 1).
  const std::string interlaced =
      pngts::PngSignature() + pngts::PngHeader(2, 2, 8, 6, 1) +
      pngts::PngChunk("IDAT", pngts::Deflate(std::string("\0\x01\x01\x01\x01"
                                                          "\0\x02\x02\x02\x02"
                                                          "\0\x03\x03\x03\x03\x04\x04\x04\x04",
                                                          20))) +
      pngts::PngChunk("IEND", "");
  // Formats without alpha get 255. In the keyed image only the pixel equal to 1,2,3 gets alpha 0.
  // The palette's tRNS chunk covers just its first entry, with 0x80, so the second colour stays
  // opaque.
  const Case cases[] = {
      {"grey 1 bit", grey1, 3, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey 8 bit", grey8, 2, {0x10, 0x10, 0x10, 255, 0x80, 0x80, 0x80, 255}},
      {"grey 16 bit", grey16, 1, {0x12, 0x12, 0x12, 255}},
      {"grey and alpha", greyAlpha, 1, {0x40, 0x40, 0x40, 0x7F}},
      {"RGB with a transparent colour", rgbKey, 2, {1, 2, 3, 0, 4, 5, 6, 255}},
      {"palette with alpha", palette, 2, {255, 0, 0, 0x80, 0, 0, 255, 255}},
      {"interlaced", interlaced, 2, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}},
  };
  for (const auto& c : cases) {
    // Puts the case's name into any failure below, since all cases share the same lines.
    SCOPED_TRACE(c.what);
    std::string error;
    auto image = host::DecodePNG(CodecBytes(c.png), &error);
    ASSERT_TRUE(image.has_value()) << error;
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->rgba, c.rgba);
  }
}

// A small file that declares one pixel and carries megabytes of compressed
// zeros would inflate without bound: it is refused from its chunk sizes.
TEST(ImageCodecDecode, ImageDataBeyondTheDeclaredSizeIsRefusedWithAWarning) {
  // What a 1x1 RGBA image really needs: one filter byte and four channel bytes.
  std::string raw(1 + 4, '\0');
  raw.append(16u << 20, '\0');
  const std::string bomb = pngts::PngSignature() + pngts::PngHeader(1, 1, 8, 6) +
                           pngts::PngChunk("IDAT", pngts::Deflate(raw)) + pngts::PngChunk("IEND", "");
  // Makes sure the file really is small: 16 MiB of zeros fit in less than 64 KiB, so a limit on
  // file size alone would not stop it.
  ASSERT_LT(bomb.size(), 64u << 10);
  LogCapture warnings(host::LogType::Warning);
  std::string error;
  EXPECT_FALSE(host::DecodePNG(CodecBytes(bomb), &error).has_value());
  EXPECT_NE(error.find("bytes of image data for a 1x1 image"), std::string::npos) << error;
  ASSERT_EQ(warnings.messages.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix of
  // the message.
  EXPECT_EQ(warnings.messages[0].rfind("PNG: refused ", 0), 0u) << warnings.messages[0];

  // The same image with only what it needs decodes.
  const std::string fine = pngts::MakeRgbaPng(1, 1, {9, 8, 7, 6});
  auto image = host::DecodePNG(CodecBytes(fine));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->rgba, (std::vector<uint8_t>{9, 8, 7, 6}));
}

TEST(ImageCodecDecode, MaximumImageSizeIsASetting) {
  // Holds only if no earlier test left another limit in place, which is what the scope type takes
  // care of.
  EXPECT_EQ(host::maxImageSize(), host::kMaxImageDimension);
  MaxImageSizeScope scope(16);
  EXPECT_EQ(host::maxImageSize(), 16);
  // One pixel over the limit, in each direction in turn. Both images have just 17 pixels, far
  // fewer than 16 * 16, so a check on the area would let them through.
  const std::string wide = pngts::MakeRgbaPng(17, 1, std::vector<uint8_t>(17 * 4, 1));
  const std::string tall = pngts::MakeRgbaPng(1, 17, std::vector<uint8_t>(17 * 4, 1));
  for (const auto* png : {&wide, &tall}) {
    // Created anew for each image, so the count of one applies to each refusal separately.
    LogCapture warnings(host::LogType::Warning);
    std::string error;
    EXPECT_FALSE(host::DecodePNG(CodecBytes(*png), &error).has_value());
    EXPECT_NE(error.find("larger than the maximum image size 16"), std::string::npos) << error;
    ASSERT_EQ(warnings.messages.size(), 1u);
    EXPECT_EQ(warnings.messages[0].rfind("PNG: refused ", 0), 0u);
  }
  // The limit is inclusive: 16 passes in both directions at once.
  EXPECT_TRUE(host::DecodePNG(CodecBytes(pngts::MakeRgbaPng(16, 16, std::vector<uint8_t>(16 * 16 * 4, 1)))));
  // The encoder keeps to the same limit and reports a refusal as an empty result.
  EXPECT_TRUE(host::EncodePNG(17, 1, std::vector<uint8_t>(17 * 4)).empty());
  EXPECT_FALSE(host::EncodePNG(16, 1, std::vector<uint8_t>(16 * 4)).empty());

  // Values above the ceiling are cut down to it, and a negative one brings back the default. The
  // scope opened above still resets the setting at the end.
  host::SetMaxImageSize(1 << 30);
  EXPECT_EQ(host::maxImageSize(), host::kMaxImageSizeCeiling);
  host::SetMaxImageSize(-1);
  EXPECT_EQ(host::maxImageSize(), host::kMaxImageDimension);
}

TEST(ImageCodecDecode, DamagedOrUnusedChunks) {
  const std::vector<uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::string header = pngts::PngSignature() + pngts::PngHeader(2, 1, 8, 6);
  // Eight bytes a row: two RGBA pixels of four bytes each.
  const std::string idat = pngts::PngChunk("IDAT", pngts::Deflate(pngts::Scanlines(rgba, 8)));
  const std::string end = pngts::PngChunk("IEND", "");

  // A compressed text chunk that inflates to 64 MiB is skipped unread.
  const std::string text = pngts::PngChunk("zTXt", std::string("Comment\0\0", 9) +
                                                       pngts::Deflate(std::string(64u << 20, 'a')));
  // The text comes before the image data, so the decoder has to get past it to reach the pixels.
  auto withText = host::DecodePNG(CodecBytes(header + text + idat + end));
  ASSERT_TRUE(withText.has_value());
  EXPECT_EQ(withText->rgba, rgba);

  // Image data with a wrong checksum is refused.
  std::string badCrc = idat;
  // A chunk ends with its checksum, so flipping one bit of the last byte leaves the compressed
  // data itself intact.
  badCrc.back() = static_cast<char>(badCrc.back() ^ 1);
  std::string error;
  EXPECT_FALSE(host::DecodePNG(CodecBytes(header + badCrc + end), &error).has_value());
  EXPECT_FALSE(error.empty());

  // Too little image data, a missing header, a file cut short.
  const std::string shortData = pngts::PngChunk("IDAT", pngts::Deflate(std::string("\0\1\2", 3)));
  // The data inflates to three bytes, while a row of two RGBA pixels needs nine with its filter
  // byte.
  EXPECT_FALSE(host::DecodePNG(CodecBytes(header + shortData + end)).has_value());
  EXPECT_FALSE(host::DecodePNG(CodecBytes(pngts::PngSignature() + idat + end), &error).has_value());
  EXPECT_EQ(error, "no image header");
  // Both header and pixels are complete here; the closing IEND chunk is all that is missing, and
  // that is enough for a refusal.
  EXPECT_FALSE(host::DecodePNG(CodecBytes(header + idat)).has_value());
  // A width of zero is refused even though the chunks are all present.
  EXPECT_FALSE(host::DecodePNG(CodecBytes(pngts::PngSignature() + pngts::PngHeader(0, 1, 8, 6) + idat + end), &error)
                   .has_value());
}

}  // namespace
