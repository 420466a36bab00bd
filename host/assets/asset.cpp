/*
 * Turns the bytes of asset files into usable contents: UTF-8 text, RGBA pixels or a hierarchy of
 * game objects. DecodeTextBytes picks a decoder from the byte-order mark, and the decoders build
 * their output through AppendUtf8, which keeps it valid UTF-8 whatever the input. TextAsset runs
 * that decoding once, when its text is first asked for, while textures decode PNG bytes as soon as
 * they get them. Prefab keeps its document as it is and hands it to BuildDocument for each copy.
 */
#include "host/assets/asset.h"

#include "host/assets/image_codec.h"
#include "host/core/game_object.h"
#include "host/scene/document.h"

namespace host {

namespace {

void AppendUtf8(std::string& out, uint32_t cp) {
  // Surrogates and values above 0x10FFFF have no UTF-8 form, so callers may pass raw units and
  // rely on this replacement.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // For example 0x20AC is cut into 4, 6 and 6 bits and gives E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-8 with each maximal invalid subpart replaced by U+FFFD.
std::string FromUtf8(std::span<const uint8_t> b) {
  std::string out;
  out.reserve(b.size());
  size_t i = 0;
  while (i < b.size()) {
    uint8_t c = b[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    int need = 0;
    uint32_t cp = 0;
    // Bounds for the next continuation byte. The lead bytes E0, ED, F0 and F4 narrow them for the
    // first one only, which shuts out overlong forms, surrogates and values above 0x10FFFF.
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      AppendUtf8(out, 0xFFFD);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      // On a bad byte j stays on it, so that byte is read again as a possible lead: E2 82 41 gives
      // one U+FFFD and then "A".
      if (j >= b.size() || b[j] < lo || b[j] > hi) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b[j] & 0x3F);
      lo = 0x80;
      hi = 0xBF;
    }
    if (!ok) {
      AppendUtf8(out, 0xFFFD);
      i = j;  // the valid prefix is one replaced subpart
      continue;
    }
    AppendUtf8(out, cp);
    i = j;
  }
  return out;
}

std::string FromUtf16(std::span<const uint8_t> b, bool bigEndian) {
  std::string out;
  out.reserve(b.size());
  // Reads two bytes without a bounds check, so callers make sure that i + 1 is inside the span.
  auto unit = [&](size_t i) -> uint32_t {
    return bigEndian ? (uint32_t{b[i]} << 8) | b[i + 1] : (uint32_t{b[i + 1]} << 8) | b[i];
  };
  size_t i = 0;
  for (; i + 1 < b.size(); i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      uint32_t v = unit(i + 2);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
        // extra step of 2 skips the low half, and the loop's own step skips the high half.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, u);  // lone surrogates become U+FFFD
  }
  if (i < b.size()) AppendUtf8(out, 0xFFFD);  // odd trailing byte
  return out;
}

std::string FromUtf32(std::span<const uint8_t> b, bool bigEndian) {
  std::string out;
  out.reserve(b.size());
  size_t i = 0;
  for (; i + 3 < b.size(); i += 4) {
    uint32_t cp = bigEndian ? (uint32_t{b[i]} << 24) | (uint32_t{b[i + 1]} << 16) | (uint32_t{b[i + 2]} << 8) | b[i + 3]
                            : (uint32_t{b[i + 3]} << 24) | (uint32_t{b[i + 2]} << 16) | (uint32_t{b[i + 1]} << 8) | b[i];
    AppendUtf8(out, cp);
  }
  // One to three leftover bytes cannot form a unit and become a single U+FFFD.
  if (i < b.size()) AppendUtf8(out, 0xFFFD);
  return out;
}

bool StartsWith(std::span<const uint8_t> b, std::initializer_list<uint8_t> prefix) {
  if (b.size() < prefix.size()) return false;
  size_t i = 0;
  for (uint8_t p : prefix)
    if (b[i++] != p) return false;
  return true;
}

}  // namespace

// The UTF-32 little-endian mark begins with the UTF-16 one (FF FE), so it has to be tested first;
// otherwise such text would be read as UTF-16 starting with a null character.
std::string DecodeTextBytes(std::span<const uint8_t> b) {
  if (StartsWith(b, {0xFF, 0xFE, 0x00, 0x00})) return FromUtf32(b.subspan(4), false);
  if (StartsWith(b, {0x00, 0x00, 0xFE, 0xFF})) return FromUtf32(b.subspan(4), true);
  if (StartsWith(b, {0xEF, 0xBB, 0xBF})) return FromUtf8(b.subspan(3));
  if (StartsWith(b, {0xFF, 0xFE})) return FromUtf16(b.subspan(2), false);
  if (StartsWith(b, {0xFE, 0xFF})) return FromUtf16(b.subspan(2), true);
  return FromUtf8(b);
}

// ---- TextAsset ------------------------------------------------------------

TextAsset::TextAsset(std::string name, std::vector<uint8_t> bytes) : Asset(std::move(name)), bytes_(std::move(bytes)) {}

TextAsset::TextAsset(std::string name, std::string_view text)
    : Asset(std::move(name)), bytes_(text.begin(), text.end()) {}

const std::string& TextAsset::text() const {
  // Several threads may ask for the text at once: one decodes while the others wait, and all get
  // the same string.
  std::call_once(textOnce_, [this] { text_ = DecodeTextBytes(bytes_); });
  return text_;
}

// ---- Texture2D ------------------------------------------------------------

Texture2D::Texture2D(int width, int height, std::string name)
    : Asset(std::move(name)), width_(width < 0 ? 0 : width), height_(height < 0 ? 0 : height) {
  pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0);
}

std::shared_ptr<Texture2D> Texture2D::FromPNG(std::span<const uint8_t> png, std::string name, std::string* error) {
  auto image = DecodePNG(png, error);
  if (!image) return nullptr;
  // Starts from an empty image, so no pixels are zero-filled just to be replaced by the decoded
  // buffer.
  auto tex = std::make_shared<Texture2D>(0, 0, std::move(name));
  tex->width_ = image->width;
  tex->height_ = image->height;
  tex->pixels_ = std::move(image->rgba);
  return tex;
}

// The pointer goes into pixels_, so it is no longer valid once LoadImage replaces them. In an
// image 10 wide, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
const uint8_t* Texture2D::PixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return nullptr;
  return pixels_.data() + (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
}

bool Texture2D::LoadImage(std::span<const uint8_t> png) {
  // Decodes before touching any member, so a failure leaves the old image whole.
  auto image = DecodePNG(png);
  if (!image) return false;
  width_ = image->width;
  height_ = image->height;
  pixels_ = std::move(image->rgba);
  return true;
}

std::vector<uint8_t> Texture2D::EncodeToPNG() const { return EncodePNG(width_, height_, pixels_); }

// ---- Prefab ---------------------------------------------------------------

Prefab::Prefab(std::string name, nlohmann::json document) : Asset(std::move(name)), document_(std::move(document)) {}

std::shared_ptr<GameObject> Prefab::Instantiate(GameObject* parent) const {
  auto roots = BuildDocument(document_, parent, resolver_);
  return roots.empty() ? nullptr : roots.front();
}

}  // namespace host
