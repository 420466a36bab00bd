// The fonts of the UI: a chain of font files read with FreeType.
//
// A character is drawn with the first font of the chain that has it: DejaVu
// Sans for Latin, Greek and Cyrillic, then WenQuanYi Micro Hei for Chinese,
// Japanese and Korean (Debian's fonts-dejavu-core and fonts-wqy-microhei).
// The files are found by path; SetFontFiles overrides the chain for the
// process (a player setting, or tests). Files that cannot be read are
// skipped with a warning; with none at all text draws nothing.
//
// Glyph bitmaps are 8-bit coverage at a pixel size; Render counts every
// rasterisation so the renderer's cache can be checked. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace host::ui {

class FontLibrary {
 public:
  struct GlyphId {
    int face = -1;  // index in the chain; -1: no font has the character
    uint32_t index = 0;
    bool operator==(const GlyphId&) const = default;
  };
  struct LineMetrics {
    float ascent = 0;      // baseline below the top of the line
    float descent = 0;     // below the baseline (positive)
    float lineHeight = 0;  // from one baseline to the next
  };
  // A rendered glyph; `pixels` stays valid until the next Render.
  struct Bitmap {
    int width = 0, height = 0, pitch = 0;
    int left = 0, top = 0;  // of the bitmap from the pen position (top: up)
    const uint8_t* pixels = nullptr;
  };

  // The chain used when none is set.
  static std::vector<std::string> DefaultFontFiles();
  // The process's chain (empty: the default one). Fonts made later use it;
  // Shared() is made again.
  static void SetFontFiles(std::vector<std::string> files);
  static std::vector<std::string> FontFiles();
  // The library labels and the renderer share.
  static FontLibrary& Shared();
  // Changes whenever Shared() is made again (caches keyed by its glyphs
  // start over).
  static uint64_t SharedGeneration();

  explicit FontLibrary(std::vector<std::string> files = FontFiles());
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  int faceCount() const;
  GlyphId Find(char32_t c);
  // Horizontal advance at `pixelSize`, in pixels.
  float Advance(GlyphId g, int pixelSize);
  LineMetrics Metrics(int pixelSize);
  // Rasterises; false for no glyph or an empty one (a space).
  bool Render(GlyphId g, int pixelSize, Bitmap& out);
  uint64_t renderCount() const { return renders_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint64_t renders_ = 0;
  std::map<char32_t, GlyphId> glyphs_;
  std::map<std::tuple<int, uint32_t, int>, float> advances_;
  std::map<int, LineMetrics> metrics_;
};

// The code points of UTF-8 text (invalid sequences become U+FFFD).
std::u32string DecodeUtf8(std::string_view text);

}  // namespace host::ui
