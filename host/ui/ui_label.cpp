/*
 * Lays out a label's text on demand and keeps the result until something it was built from
 * changes. ProcessText is the centre: it compares a key of the inputs, lays the text out again if
 * they differ, may resize the widget, and leaves the layout and link targets for measuring,
 * drawing and link lookup. HashContent and drawnRect are const and only read the last layout, so
 * ProcessText must have run before them.
 */
#include "host/ui/ui_label.h"

#include <algorithm>
#include <cmath>

#include "host/ui/ui_painter.h"

namespace host::ui {

namespace {
int labelFontSizeOffset = 0;
}

// Shared by all labels of the process. Nothing is laid out here: the offset enters the key through
// effectiveFontSize, so a label notices it at its next ProcessText.
void UILabel::SetFontSizeOffset(int offset) { labelFontSizeOffset = offset; }
int UILabel::fontSizeOffset() { return labelFontSizeOffset; }
int UILabel::effectiveFontSize() const {
  // Added in 64 bits so that an extreme fontSize cannot overflow; 20 with an offset of -30 gives
  // -10, which becomes 1.
  const long long size = static_cast<long long>(fontSize) + labelFontSizeOffset;
  return static_cast<int>(std::clamp<long long>(size, 1, kMaxFontSize));
}

UILabel::Key UILabel::KeyNow() const {
  FontLibrary::Shared();
  return {text,     effectiveFontSize(), width,           height,
          maxLineCount, spacingX,       spacingY,        alignment,
          overflow, multiLine,           supportEncoding, FontLibrary::SharedGeneration()};
}

const TextLayout& UILabel::ProcessText() {
  Key key = KeyNow();
  // The colour is not in the key, so changing it alone costs no layout.
  if (key_ && *key_ == key) return layout_;
  FontLibrary& fonts = FontLibrary::Shared();
  TextMarkup markup;
  if (supportEncoding) {
    markup = ParseMarkup(DecodeUtf8(text));
  } else {
    markup.text = DecodeUtf8(text);
  }
  const std::u32string& chars = markup.text;
  TextSettings s;
  s.fontSize = key.size;
  s.alignment = alignment;
  s.wrap = multiLine;
  s.maxLines = multiLine ? maxLineCount : 1;
  s.spacingX = spacingX;
  s.spacingY = spacingY;
  switch (overflow) {
    case Overflow::ResizeFreely:
      s.wrap = false;
      layout_ = LayoutText(fonts, chars, s);
      width = static_cast<int>(std::ceil(layout_.width));
      height = static_cast<int>(std::ceil(layout_.height));
      break;
    case Overflow::ResizeHeight:
      s.maxWidth = static_cast<float>(width);
      layout_ = LayoutText(fonts, chars, s);
      height = static_cast<int>(std::ceil(layout_.height));
      break;
    case Overflow::ClampContent:
      s.maxWidth = static_cast<float>(width);
      s.maxHeight = static_cast<float>(height);
      layout_ = LayoutText(fonts, chars, s);
      break;
    case Overflow::ShrinkContent: {
      s.maxWidth = static_cast<float>(width);
      // Each trial overwrites layout_, so the last size tried is the one left in place.
      auto fitsAt = [&](int size) {
        s.fontSize = size;
        layout_ = LayoutText(fonts, chars, s);
        return layout_.complete && layout_.width <= static_cast<float>(width) + 0.01f &&
               layout_.height <= static_cast<float>(height) + 0.01f;
      };
      if (fitsAt(key.size)) break;
      // The largest size that fits, by halving (a smaller size never needs
      // more room); 1 when none does.
      int lo = 1, hi = key.size;  // fits(lo) is assumed, fits(hi) is false
      // With 20 set and 13 the largest that fits, this tries 10, 15, 12, 13 and 14, ending with lo
      // 13 and hi 14.
      while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        (fitsAt(mid) ? lo : hi) = mid;
      }
      // The last trial may have been one that failed, as 14 above, so lo is laid out again.
      fitsAt(lo);
      break;
    }
  }
  // Markup goes on the final layout only, as each LayoutText replaces the one before.
  if (supportEncoding) ApplyMarkup(layout_, markup);
  urls_ = std::move(markup.urls);
  // A key from before the resize would differ at the next call and lay the same text out again.
  key_ = KeyNow();  // after any resize
  ++layoutVersion_;
  return layout_;
}

Vector2 UILabel::printedSize() {
  const TextLayout& l = ProcessText();
  return {l.width, l.height};
}

Vector2 UILabel::BlockTopLeft() {
  // Comes before localRect because it may change the width and height.
  const TextLayout& l = ProcessText();
  const Rect r = localRect();
  const float py = pivotOffset().y;
  // The block's top: at the rectangle's top, middle or bottom by the pivot.
  float top = r.yMax;
  if (py == 0.5f) top = std::round(r.yMax - (r.height() - l.height) / 2);
  if (py == 0.0f) top = r.yMin + l.height;
  return {r.xMin, top};
}

void UILabel::HashContent(UIStateHash& h) const {
  h.Add(layoutVersion_);
  h.Add(static_cast<const void*>(&layout_));
}

Rect UILabel::drawnRect() const {
  // The block where BlockTopLeft puts it, with room for glyphs that reach
  // past their advance and line (italics, descenders, accents).
  const Rect r = localRect();
  // Repeats BlockTopLeft on the stored layout, since a const method cannot call ProcessText; the
  // two must stay in step.
  const float py = pivotOffset().y;
  float top = r.yMax;
  if (py == 0.5f) top = std::round(r.yMax - (r.height() - layout_.height) / 2);
  if (py == 0.0f) top = r.yMin + layout_.height;
  const float pad = static_cast<float>(layout_.fontSize) * 0.5f + 2;
  return {std::min(r.xMin, r.xMin - pad), std::min(r.yMin, top - layout_.height - pad),
          std::max(r.xMax, r.xMin + layout_.width + pad), std::max(r.yMax, top + pad)};
}

std::string UILabel::GetUrlAtPosition(Vector2 local) {
  const TextLayout& l = ProcessText();
  if (urls_.empty()) return {};
  const Vector2 tl = BlockTopLeft();
  const auto m = FontLibrary::Shared().Metrics(l.fontSize);
  for (const LaidGlyph& g : l.glyphs) {
    if (g.link < 0 || g.link >= static_cast<int>(urls_.size())) continue;
    // Layout y grows downward, local y upward.
    const float baseline = tl.y - g.y;
    if (local.x >= tl.x + g.x && local.x < tl.x + g.x + g.advance && local.y >= baseline - m.descent &&
        local.y < baseline + m.ascent)
      return urls_[g.link];
  }
  return {};
}

void UILabel::OnDraw(UIPainter& painter) {
  const TextLayout& l = ProcessText();
  if (l.glyphs.empty()) return;
  painter.DrawText(l, BlockTopLeft(), color);
}

void UILabel::Fields(FieldVisitor& f) {
  FieldsOfWidget(f);
  f("text", text);
  f("fontSize", fontSize);
  f("alignment", alignment);
  f("overflow", overflow);
  f("multiLine", multiLine);
  f("maxLineCount", maxLineCount);
  f("spacingX", spacingX);
  f("spacingY", spacingY);
  f("supportEncoding", supportEncoding);
}

}  // namespace host::ui
