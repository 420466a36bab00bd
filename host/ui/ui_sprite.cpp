/*
 * Builds sprite atlases from JSON and draws one named sprite as a plain image or as nine slices.
 * UIAtlas::FromJson() cuts rectangles and borders to the texture, so sprites loaded this way stay
 * inside it. A UISprite looks its data up by name on each use instead of keeping a pointer, so a
 * changed name or atlas entry counts at the next look-up. Image rows count down from the top while
 * widget y runs up, and OnDraw() converts between them.
 */
#include "host/ui/ui_sprite.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "host/ui/ui_painter.h"

namespace host::ui {

namespace {
// An integer of the description; anything else is refused, not converted.
int AtlasInt(const nlohmann::json& j, const char* what) {
  if (!j.is_number_integer()) throw std::invalid_argument(std::string("atlas sprite ") + what + " is not an integer");
  const int64_t v = j.get<int64_t>();
  // Unsigned values are tested before the signed range, because one above INT64_MAX wraps when
  // read as int64_t: 18446744073709551615 becomes -1 and would pass the test below.
  if (j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(INT32_MAX))
    throw std::invalid_argument(std::string("atlas sprite ") + what + " is out of range");
  if (v < INT32_MIN || v > INT32_MAX) throw std::invalid_argument(std::string("atlas sprite ") + what + " is out of range");
  return static_cast<int>(v);
}
int AtlasField(const nlohmann::json& e, const char* key) {
  // A missing key counts as 0, so a sprite without a width loads but has no content to draw.
  auto it = e.find(key);
  return it == e.end() ? 0 : AtlasInt(*it, key);
}
}  // namespace

std::shared_ptr<UIAtlas> UIAtlas::FromJson(std::string name, std::shared_ptr<Texture2D> texture,
                                           const nlohmann::json& json) {
  auto atlas = std::make_shared<UIAtlas>(std::move(name));
  atlas->texture = std::move(texture);
  const int tw = atlas->texture ? atlas->texture->width() : 0, th = atlas->texture ? atlas->texture->height() : 0;
  // The json is const, and operator[] on a const object needs the key to exist, so contains() has
  // to come first.
  if (!json.is_object() || !json.contains("sprites") || !json["sprites"].is_array())
    throw std::invalid_argument("atlas description has no \"sprites\" list");
  for (const auto& e : json["sprites"]) {
    if (!e.is_object() || !e.contains("name") || !e["name"].is_string())
      throw std::invalid_argument("atlas sprite without a name");
    UISpriteData d;
    d.x = std::clamp(AtlasField(e, "x"), 0, tw);
    d.y = std::clamp(AtlasField(e, "y"), 0, th);
    // The size is cut to what is left after the clamped origin: in a texture 256 wide, x = 240
    // with width 32 keeps 16. Without a texture everything becomes 0.
    d.width = std::clamp(AtlasField(e, "width"), 0, tw - d.x);
    d.height = std::clamp(AtlasField(e, "height"), 0, th - d.y);
    if (auto b = e.find("border"); b != e.end()) {
      if (!b->is_array() || b->size() != 4) throw std::invalid_argument("atlas sprite border is not 4 numbers");
      d.borderLeft = std::clamp(AtlasInt((*b)[0], "border"), 0, d.width);
      d.borderBottom = std::clamp(AtlasInt((*b)[1], "border"), 0, d.height);
      // Left and bottom are served first and right and top get the remainder, so opposite borders
      // cannot overlap: width 10 with 8 and 8 becomes 8 and 2.
      d.borderRight = std::clamp(AtlasInt((*b)[2], "border"), 0, d.width - d.borderLeft);
      d.borderTop = std::clamp(AtlasInt((*b)[3], "border"), 0, d.height - d.borderBottom);
    }
    // A repeated name replaces the earlier entry.
    atlas->sprites[e["name"].get<std::string>()] = d;
  }
  return atlas;
}

// The pointer goes to the map's own entry: it stays good while other sprites are added, but not
// once this one is erased.
const UISpriteData* UIAtlas::GetSprite(std::string_view name) const {
  auto it = sprites.find(name);
  return it == sprites.end() ? nullptr : &it->second;
}

void UISprite::HashContent(UIStateHash& h) const {
  h.Add(static_cast<const void*>(atlas.get()));
  h.Add(std::string_view(spriteName));
  h.Add(type);
  h.Add(fillCenter);
  if (const UISpriteData* s = sprite()) {
    h.Add(s->x);
    h.Add(s->y);
    h.Add(s->width);
    h.Add(s->height);
    h.Add(s->borderLeft);
    h.Add(s->borderBottom);
    h.Add(s->borderRight);
    h.Add(s->borderTop);
  }
  if (atlas && atlas->texture) {
    h.Add(static_cast<const void*>(atlas->texture.get()));
    // Hashing the address of the pixels makes a replaced buffer count as a change even when the
    // texture object is the same.
    h.Add(static_cast<const void*>(atlas->texture->pixels().data()));
  }
}

bool UISprite::HasContent() const {
  const UISpriteData* s = sprite();
  // A sprite that was found implies an atlas, so `atlas` needs no test of its own.
  return s && s->width > 0 && s->height > 0 && Object::IsAlive(atlas->texture.get());
}

void UISprite::MakePixelPerfect() {
  if (const UISpriteData* s = sprite()) {
    width = s->width;
    height = s->height;
  }
}

void UISprite::OnDraw(UIPainter& painter) {
  if (!HasContent()) return;
  const UISpriteData& s = *sprite();
  const Texture2D& tex = *atlas->texture;
  const Rect full = localRect();
  const Rect local = CropToRegion(full, drawRegion);
  if (local.empty()) return;
  if (type == Type::Simple || (s.borderLeft | s.borderRight | s.borderTop | s.borderBottom) == 0) {
    // The same crop in the sprite (image y runs down).
    const float sw = static_cast<float>(s.width), sh = static_cast<float>(s.height);
    const float fx0 = (local.xMin - full.xMin) / full.width(), fx1 = (local.xMax - full.xMin) / full.width();
    const float fy0 = (local.yMin - full.yMin) / full.height(), fy1 = (local.yMax - full.yMin) / full.height();
    // Fractions of the widget pick the same part of the sprite, with y turned over. For a 32 x 32
    // sprite at (0, 0), the lower half has fy0 = 0 and fy1 = 0.5 and reads the image rows 16 to
    // 32.
    const Rect source{s.x + fx0 * sw, s.y + (1 - fy1) * sh, s.x + fx1 * sw, s.y + (1 - fy0) * sh};
    painter.DrawImage(tex, source, local, color);
    return;
  }
  // Nine slices over the (cropped) rectangle; borders shrink together when
  // the rectangle is smaller than they are.
  float bl = static_cast<float>(s.borderLeft), br = static_cast<float>(s.borderRight);
  float bb = static_cast<float>(s.borderBottom), bt = static_cast<float>(s.borderTop);
  // Borders of 8 and 8 in a width of 12 give k = 12 / 16 = 0.75, so each becomes 6 and the middle
  // column has no width left.
  if (bl + br > local.width() && bl + br > 0) {
    const float k = local.width() / (bl + br);
    bl *= k;
    br *= k;
  }
  if (bb + bt > local.height() && bb + bt > 0) {
    const float k = local.height() / (bb + bt);
    bb *= k;
    bt *= k;
  }
  const float xs[4] = {local.xMin, local.xMin + bl, local.xMax - br, local.xMax};
  const float ys[4] = {local.yMin, local.yMin + bb, local.yMax - bt, local.yMax};
  // Source columns and rows (rows from the image's top: top border first).
  const float sx[4] = {static_cast<float>(s.x), static_cast<float>(s.x + s.borderLeft),
                       static_cast<float>(s.x + s.width - s.borderRight), static_cast<float>(s.x + s.width)};
  // Runs from the bottom up to match `ys`: y = 0, height 32 and borders of 8 give 32, 24, 8, 0.
  // Row 0 then reads 24..32, which is why `src` takes sy[row + 1] as its lower bound.
  const float sy[4] = {static_cast<float>(s.y + s.height), static_cast<float>(s.y + s.height - s.borderBottom),
                       static_cast<float>(s.y + s.borderTop), static_cast<float>(s.y)};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      if (row == 1 && col == 1 && !fillCenter) continue;
      const Rect dst{xs[col], ys[row], xs[col + 1], ys[row + 1]};
      const Rect src{sx[col], sy[row + 1], sx[col + 1], sy[row]};
      // A zero border leaves slices without area, which are skipped.
      if (!dst.empty() && !src.empty()) painter.DrawImage(tex, src, dst, color);
    }
}

void UISprite::Fields(FieldVisitor& f) {
  FieldsOfWidget(f);
  f("atlas", atlas);
  f("spriteName", spriteName);
  f("type", type);
  f("fillCenter", fillCenter);
}

}  // namespace host::ui
