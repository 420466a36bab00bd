// Sprite atlases and the sprite widget.
//
// A UIAtlas is one texture holding many named sprites: each a rectangle of
// the texture (pixels, y down from the top) with a border (left, bottom,
// right, top pixels) that stays unscaled when the sprite is drawn Sliced
// (nine-slice: corners keep their size, edges stretch along one axis, the
// centre both). The JSON form:
//
//   {"sprites": [{"name": "btn", "x": 0, "y": 0, "width": 32, "height": 32,
//                 "border": [8, 8, 8, 8]}, ...]}
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/assets/asset.h"
#include "host/ui/ui_widget.h"

namespace host::ui {

struct UISpriteData {
  int x = 0, y = 0, width = 0, height = 0;
  int borderLeft = 0, borderBottom = 0, borderRight = 0, borderTop = 0;
};

class UIAtlas : public Asset {
  HOST_TYPE(UIAtlas, Asset)

 public:
  explicit UIAtlas(std::string name = {}) : Asset(std::move(name)) {}
  // The atlas described by `json` over `texture`; sprites outside the
  // texture are cut to it. Throws std::invalid_argument for a malformed
  // description (numbers that are not integers of 32 bits included).
  static std::shared_ptr<UIAtlas> FromJson(std::string name, std::shared_ptr<Texture2D> texture,
                                           const nlohmann::json& json);

  std::shared_ptr<Texture2D> texture;
  std::map<std::string, UISpriteData, std::less<>> sprites;

  const UISpriteData* GetSprite(std::string_view name) const;
};

class UISprite : public UIWidget {
  HOST_COMPONENT(UISprite, UIWidget)

 public:
  enum class Type { Simple, Sliced };

  std::shared_ptr<UIAtlas> atlas;
  std::string spriteName;
  Type type = Type::Simple;
  bool fillCenter = true;

  const UISpriteData* sprite() const { return atlas ? atlas->GetSprite(spriteName) : nullptr; }
  void MakePixelPerfect();

  void OnDraw(UIPainter& painter) override;
  bool HasContent() const override;
  void HashContent(UIStateHash& h) const override;
  void Fields(FieldVisitor& f) override;
};

NLOHMANN_JSON_SERIALIZE_ENUM(UISprite::Type, {{UISprite::Type::Simple, "Simple"}, {UISprite::Type::Sliced, "Sliced"}})

}  // namespace host::ui
