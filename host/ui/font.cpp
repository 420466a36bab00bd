/*
 * Turns characters into glyph measurements and coverage bitmaps through a chain of FreeType faces.
 * Find picks the face and glyph index for a character; Advance and Render take that id with a
 * pixel size, while Metrics needs only the size. All three set the size on the shared face first,
 * since a face holds one size at a time. Lookups and measurements are cached per library, bitmaps
 * are not. DecodeUtf8 stands apart and uses no font.
 */
#include "host/ui/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/platform/log.h"

namespace host::ui {

namespace {
std::vector<std::string>& ChosenFiles() {
  static std::vector<std::string> files;
  return files;
}
std::unique_ptr<FontLibrary>& SharedSlot() {
  static std::unique_ptr<FontLibrary> shared;
  return shared;
}
// Counts the libraries made by Shared(), not the calls to SetFontFiles: after a change of files
// the number moves only when Shared() is next called, so call that before comparing generations.
uint64_t sharedGeneration = 0;
// Lookups are cached; text from outside can name any code point and size, so
// the caches start over when they reach these sizes.
constexpr size_t kMaxCachedCharacters = 1 << 16;
constexpr size_t kMaxCachedAdvances = 1 << 18;
}  // namespace

struct FontLibrary::Impl {
  FT_Library library = nullptr;
  std::vector<FT_Face> faces;
  std::vector<int> faceSize;  // pixel size last set on each face
  ~Impl() {
    // Faces go before the library, because FT_Done_FreeType also frees the faces still open in it.
    for (FT_Face f : faces) FT_Done_Face(f);
    if (library) FT_Done_FreeType(library);
  }
  bool SetSize(int face, int pixelSize) {
    if (faceSize[face] == pixelSize) return true;
    if (FT_Set_Pixel_Sizes(faces[face], 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;
    faceSize[face] = pixelSize;
    return true;
  }
};

std::vector<std::string> FontLibrary::DefaultFontFiles() {
  return {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"};
}

void FontLibrary::SetFontFiles(std::vector<std::string> files) {
  ChosenFiles() = std::move(files);
  SharedSlot().reset();
}

std::vector<std::string> FontLibrary::FontFiles() {
  return ChosenFiles().empty() ? DefaultFontFiles() : ChosenFiles();
}

FontLibrary& FontLibrary::Shared() {
  auto& slot = SharedSlot();
  if (!slot) {
    slot = std::make_unique<FontLibrary>();
    ++sharedGeneration;
  }
  return *slot;
}

uint64_t FontLibrary::SharedGeneration() { return sharedGeneration; }

FontLibrary::FontLibrary(std::vector<std::string> files) : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->library) != 0) {
    Debug::LogWarning("UI fonts: FreeType could not start");
    impl_->library = nullptr;
    return;
  }
  for (const auto& file : files) {
    FT_Face face = nullptr;
    // A face without outlines opens without an error but cannot be scaled to any pixel size, so it
    // is closed again and skipped like an unreadable file.
    if (FT_New_Face(impl_->library, file.c_str(), 0, &face) != 0 || !(face->face_flags & FT_FACE_FLAG_SCALABLE)) {
      if (face) FT_Done_Face(face);
      Debug::LogWarning("UI fonts: cannot read font file " + file);
      continue;
    }
    impl_->faces.push_back(face);
    // Both vectors grow together, as a face index is used in each. Skipped files take no index;
    // size 0 means not set yet.
    impl_->faceSize.push_back(0);
  }
}

FontLibrary::~FontLibrary() = default;

int FontLibrary::faceCount() const { return static_cast<int>(impl_->faces.size()); }

FontLibrary::GlyphId FontLibrary::Find(char32_t c) {
  if (auto it = glyphs_.find(c); it != glyphs_.end()) return it->second;
  GlyphId id;
  for (size_t i = 0; i < impl_->faces.size(); ++i) {
    const FT_UInt index = FT_Get_Char_Index(impl_->faces[i], static_cast<FT_ULong>(c));
    if (index != 0) {
      id = {static_cast<int>(i), index};
      break;
    }
  }
  // Characters no font has are drawn as the first font's missing-glyph box.
  if (id.face < 0 && !impl_->faces.empty() && c >= 0x20) id = {0, 0};
  // Misses are cached too. Ids are returned by value, so emptying the map leaves those already
  // handed out usable.
  if (glyphs_.size() >= kMaxCachedCharacters) glyphs_.clear();
  glyphs_.emplace(c, id);
  return id;
}

float FontLibrary::Advance(GlyphId g, int pixelSize) {
  if (g.face < 0 || pixelSize <= 0) return 0;
  const auto key = std::make_tuple(g.face, g.index, pixelSize);
  if (auto it = advances_.find(key); it != advances_.end()) return it->second;
  float advance = 0;
  // FreeType gives the advance in 1/64 pixel, so 640 becomes 10. A glyph that fails to load is
  // cached with advance 0 and not tried again.
  if (impl_->SetSize(g.face, pixelSize) &&
      FT_Load_Glyph(impl_->faces[g.face], g.index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0)
    advance = static_cast<float>(impl_->faces[g.face]->glyph->advance.x) / 64.0f;
  if (advances_.size() >= kMaxCachedAdvances) advances_.clear();
  advances_.emplace(key, advance);
  return advance;
}

FontLibrary::LineMetrics FontLibrary::Metrics(int pixelSize) {
  if (auto it = metrics_.find(pixelSize); it != metrics_.end()) return it->second;
  LineMetrics m{static_cast<float>(pixelSize) * 0.8f, static_cast<float>(pixelSize) * 0.2f,
                static_cast<float>(pixelSize)};
  // The first font sets the line; fallbacks draw on its baseline.
  if (!impl_->faces.empty() && pixelSize > 0 && impl_->SetSize(0, pixelSize)) {
    const FT_Size_Metrics& sm = impl_->faces[0]->size->metrics;
    m.ascent = static_cast<float>(sm.ascender) / 64.0f;
    // FreeType's descender is negative below the baseline; the sign is turned to make descent
    // positive.
    m.descent = -static_cast<float>(sm.descender) / 64.0f;
    m.lineHeight = std::max(m.ascent + m.descent, static_cast<float>(sm.height) / 64.0f);
  }
  if (metrics_.size() >= 1024) metrics_.clear();
  metrics_.emplace(pixelSize, m);
  return m;
}

bool FontLibrary::Render(GlyphId g, int pixelSize, Bitmap& out) {
  if (g.face < 0 || pixelSize <= 0 || !impl_->SetSize(g.face, pixelSize)) return false;
  FT_Face face = impl_->faces[g.face];
  if (FT_Load_Glyph(face, g.index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
  ++renders_;
  const FT_Bitmap& bm = face->glyph->bitmap;
  if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
  out.width = static_cast<int>(bm.width);
  out.height = static_cast<int>(bm.rows);
  out.pitch = bm.pitch;
  out.left = face->glyph->bitmap_left;
  out.top = face->glyph->bitmap_top;
  // The pixels are not copied: they belong to the face's glyph slot, which the next glyph load on
  // that face reuses.
  out.pixels = bm.buffer;
  // A negative pitch means rows stored bottom up, which is refused. The bitmap is already filled
  // in by then, so callers must go by the result.
  return out.pitch > 0;
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  while (i < text.size()) {
    const unsigned char c = s[i];
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A bad lead byte or a sequence cut off by the end costs one byte only, so decoding picks up
    // again at the next one. E4 B8 41 gives U+FFFD twice, then "A".
    if (len == 0 || i + len > text.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // The smallest code point each length may carry, indexed by length. C0 AF decodes to 0x2F,
    // below 0x80, and is refused as an overlong form.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

}  // namespace host::ui
