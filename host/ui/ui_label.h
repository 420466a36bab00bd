// UILabel: a widget that draws text.
//
// `text` is UTF-8. The font size used is `fontSize` plus the process's
// language font offset (SetFontSizeOffset: some languages' strings need a
// smaller or larger size), at least 1. Lines are aligned by `alignment`
// inside the rectangle; the block sits at the top, middle or bottom of it as
// the pivot says. `spacingX` is added after each character, `spacingY`
// between lines. With `multiLine` text wraps at the rectangle's width;
// `maxLineCount` (0: any) limits the lines.
//
// `overflow` says what happens when the text does not fit the rectangle:
//   ShrinkContent  the largest font size up to the one set that fits
//   ClampContent   lines below the rectangle are dropped
//   ResizeFreely   the rectangle becomes the size of the text (no wrapping)
//   ResizeHeight   the height becomes the height of the wrapped text
// ProcessText applies this (the renderer calls it before drawing).
//
// With `supportEncoding` the text's markup (ParseMarkup: colours, links) is
// read as data, never run: colour tags set the glyphs' colour (their alpha
// times the label's), and GetUrlAtPosition answers the link target under a
// point for whoever opens links (through the channel's URL opener, which
// refuses anything but http and https).
#pragma once

#include <string>

#include "host/ui/text_layout.h"
#include "host/ui/ui_widget.h"

namespace host::ui {

class UILabel : public UIWidget {
  HOST_COMPONENT(UILabel, UIWidget)

 public:
  enum class Overflow { ShrinkContent, ClampContent, ResizeFreely, ResizeHeight };

  std::string text;
  int fontSize = 20;
  TextAlignment alignment = TextAlignment::Left;
  Overflow overflow = Overflow::ShrinkContent;
  bool multiLine = true;
  int maxLineCount = 0;
  int spacingX = 0;
  int spacingY = 0;
  bool supportEncoding = true;

  // The largest font size used (larger sizes are taken as it).
  static constexpr int kMaxFontSize = 512;

  static void SetFontSizeOffset(int offset);
  static int fontSizeOffset();
  int effectiveFontSize() const;

  // Lays the text out (cached while nothing it depends on changes) and
  // applies the overflow rule to the rectangle.
  const TextLayout& ProcessText();
  // The size of the laid-out text.
  Vector2 printedSize();
  // The font size the text was laid out at (smaller when shrunk).
  int printedFontSize() { return ProcessText().fontSize; }

  // The target of the link under a point of local space; empty for none.
  std::string GetUrlAtPosition(Vector2 local);
  // Where the laid-out block's top-left corner lies in local space.
  Vector2 BlockTopLeft();

  void OnDraw(UIPainter& painter) override;
  bool HasContent() const override { return !text.empty(); }
  void Prepare() override { ProcessText(); }
  void HashContent(UIStateHash& h) const override;
  Rect drawnRect() const override;
  void Fields(FieldVisitor& f) override;

 private:
  struct Key {
    std::string text;
    int size = 0, width = 0, height = 0, maxLines = 0, spacingX = 0, spacingY = 0;
    TextAlignment alignment{};
    Overflow overflow{};
    bool multiLine = false;
    bool encoding = false;
    uint64_t fonts = 0;
    bool operator==(const Key&) const = default;
  };
  Key KeyNow() const;
  std::optional<Key> key_;
  uint64_t layoutVersion_ = 0;  // counts layouts, for the renderer's comparison
  TextLayout layout_;
  std::vector<std::string> urls_;
};

NLOHMANN_JSON_SERIALIZE_ENUM(UILabel::Overflow, {{UILabel::Overflow::ShrinkContent, "ShrinkContent"},
                                                 {UILabel::Overflow::ClampContent, "ClampContent"},
                                                 {UILabel::Overflow::ResizeFreely, "ResizeFreely"},
                                                 {UILabel::Overflow::ResizeHeight, "ResizeHeight"}})

}  // namespace host::ui
