/*
 * Places label text as glyphs and handles its markup. LayoutText measures every character, breaks
 * the text into lines, drops lines past the limits and then walks the rest to set pen positions.
 * ParseMarkup strips the tags and keeps a colour and a link per remaining character; ApplyMarkup
 * joins the two by character index, so the layout must have been made from the markup's stripped
 * text.
 */
#include "host/ui/text_layout.h"

#include <algorithm>
#include <cmath>

namespace host::ui {

namespace {

bool IsCjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

struct Line {
  size_t begin = 0, end = 0;  // characters [begin, end) of the text
  float width = 0;
};

}  // namespace

TextLayout LayoutText(FontLibrary& fonts, std::u32string_view text, const TextSettings& s) {
  TextLayout out;
  out.fontSize = std::max(1, s.fontSize);
  if (text.empty()) return out;
  const int size = out.fontSize;
  const auto metrics = fonts.Metrics(size);
  const float spacingX = static_cast<float>(s.spacingX);
  std::vector<float> adv(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    adv[i] = text[i] == U'\n' ? 0 : fonts.Advance(fonts.Find(text[i]), size) + spacingX;

  // Break into lines.
  std::vector<Line> lines;
  const bool wrapping = s.wrap && s.maxWidth > 0;
  size_t i = 0;
  // The test includes the end of the text so that a final line feed still yields an empty last
  // line: "a" plus a line feed makes two lines.
  while (i <= text.size()) {
    Line line{i, i, 0};
    size_t breakAt = std::u32string_view::npos;  // end of the line if broken at the last chance
    float widthAtBreak = 0;
    size_t j = i;
    bool hardBreak = false;
    for (; j < text.size(); ++j) {
      const char32_t c = text[j];
      if (c == U'\n') {
        hardBreak = true;
        break;
      }
      // Requiring j > i puts at least one character on each line, even one wider than maxWidth, so
      // the loop moves on. Spaces never cause a wrap; they may run past the edge and are taken off
      // the width later.
      if (wrapping && line.width + adv[j] > s.maxWidth && j > i && c != U' ') {
        // A line may end right before a CJK character or after one.
        if (IsCjk(c) || IsCjk(text[j - 1])) {
          breakAt = j;
          widthAtBreak = line.width;
        }
        break;
      }
      if (c == U' ') {
        breakAt = j;
        widthAtBreak = line.width;
      } else if (IsCjk(c) && j > i) {
        breakAt = j;
        widthAtBreak = line.width;
      }
      line.width += adv[j];
    }
    if (hardBreak || j >= text.size()) {
      line.end = j;
      lines.push_back(line);
      if (j >= text.size()) break;
      i = j + 1;
      continue;
    }
    // Wrapped at j: prefer the last break chance inside the line.
    if (breakAt != std::u32string_view::npos && breakAt > i) {
      // With maxWidth 50 and 10 per character, "abc defg" overflows at "e" (60). The last chance
      // was the space at 3, so the line is "abc" with width 30 and the next starts at "d" once the
      // space is skipped. A chance at the line's own start is not used, as it would leave the line
      // empty.
      line.end = breakAt;
      line.width = widthAtBreak;
      i = breakAt;
    } else {
      line.end = j;
      i = j;
    }
    lines.push_back(line);
    while (i < text.size() && text[i] == U' ') ++i;  // spaces at a wrap are not drawn
  }
  // Trailing spaces do not count toward a line's width.
  for (auto& line : lines)
    for (size_t k = line.end; k > line.begin && text[k - 1] == U' '; --k) line.width -= adv[k - 1];

  // Keep what the limits allow.
  const float step = metrics.lineHeight + static_cast<float>(s.spacingY);
  size_t keep = lines.size();
  if (s.maxLines > 0) keep = std::min(keep, static_cast<size_t>(s.maxLines));
  if (s.maxHeight > 0) {
    // Spacing counts only between lines. With lineHeight 24 and step 30, a maxHeight of 80 takes
    // two lines (54), as three need 84. The 0.01 absorbs float rounding; if not even one line
    // fits, none is kept.
    size_t fit = 0;
    while (fit < keep && static_cast<float>(fit) * step + metrics.lineHeight <= s.maxHeight + 0.01f) ++fit;
    keep = fit;
  }
  if (keep < lines.size()) {
    out.complete = false;
    lines.resize(keep);
  }

  const float blockWidth = s.maxWidth > 0 ? s.maxWidth : 0;
  for (const auto& l : lines) out.width = std::max(out.width, l.width);
  // Lines align within maxWidth when it is set, even without wrapping, while out.width stays that
  // of the widest line. In 100 pixels a line of 35 is centred at 32, floored to a whole pixel.
  const float alignWidth = blockWidth > 0 ? blockWidth : out.width;
  for (size_t n = 0; n < lines.size(); ++n) {
    const Line& l = lines[n];
    float x = 0;
    if (s.alignment == TextAlignment::Center) x = std::floor((alignWidth - l.width) / 2);
    if (s.alignment == TextAlignment::Right) x = alignWidth - l.width;
    const float y = static_cast<float>(n) * step + metrics.ascent;
    for (size_t k = l.begin; k < l.end; ++k) {
      // Spaces move the pen but make no glyph, so a glyph's place in the list differs from its
      // character's; index k keeps the link to the text.
      if (text[k] != U' ') out.glyphs.push_back({fonts.Find(text[k]), x, y, adv[k], static_cast<uint32_t>(k)});
      x += adv[k];
    }
  }
  out.lineCount = static_cast<int>(lines.size());
  out.height = lines.empty() ? 0 : static_cast<float>(lines.size() - 1) * step + metrics.lineHeight;
  return out;
}

namespace {

int HexDigit(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
  return -1;
}

bool ParseColor(std::u32string_view tag, uint32_t& out) {
  if (tag.size() != 6 && tag.size() != 8) return false;
  uint32_t v = 0;
  for (char32_t c : tag) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  // Six digits get full alpha: ff8000 becomes 0xFF8000FF.
  out = tag.size() == 6 ? (v << 8) | 0xFF : v;
  if (out == 0) out = 1;  // transparent black still differs from "none"
  return true;
}

std::string ToUtf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

TextMarkup ParseMarkup(std::u32string_view s) {
  static constexpr std::u32string_view kDropped[] = {U"b", U"/b", U"i", U"/i", U"u", U"/u", U"s", U"/s",
                                                     U"sub", U"/sub", U"sup", U"/sup"};
  TextMarkup m;
  std::vector<uint32_t> colorStack;
  int link = -1;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == U'[') {
      const size_t close = s.find(U']', i + 1);
      if (close != std::u32string_view::npos) {
        const std::u32string_view tag = s.substr(i + 1, close - i - 1);
        bool known = true;
        uint32_t color = 0;
        if (tag == U"-") {
          // A [-] with no colour open is dropped without effect.
          if (!colorStack.empty()) colorStack.pop_back();
        } else if (ParseColor(tag, color)) {
          colorStack.push_back(color);
        } else if (tag.starts_with(U"url=")) {
          m.urls.push_back(ToUtf8(tag.substr(4)));
          // Links do not nest: a second url tag replaces the current link, and the closing tag
          // goes back to none.
          link = static_cast<int>(m.urls.size()) - 1;
        } else if (tag == U"/url") {
          link = -1;
        } else {
          // Tags must match exactly, so [B] stays text. For an unknown tag only the bracket itself
          // is taken as text and scanning resumes right after it: "[x[b]" gives "[x", with the
          // inner tag still dropped.
          known = std::find(std::begin(kDropped), std::end(kDropped), tag) != std::end(kDropped);
        }
        if (known) {
          i = close + 1;
          continue;
        }
      }
    }
    // The three arrays grow together, one entry per kept character; ApplyMarkup checks the size of
    // colors alone before reading links.
    m.text.push_back(s[i]);
    m.colors.push_back(colorStack.empty() ? 0 : colorStack.back());
    m.links.push_back(link);
    ++i;
  }
  return m;
}

void ApplyMarkup(TextLayout& layout, const TextMarkup& markup) {
  for (LaidGlyph& g : layout.glyphs) {
    if (g.index >= markup.colors.size()) continue;
    g.color = markup.colors[g.index];
    g.link = markup.links[g.index];
  }
}

}  // namespace host::ui
