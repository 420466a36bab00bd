// Line breaking and placement of label text.
//
// Text is laid out in pixels of a font size: lines break at explicit line
// feeds, and, with wrapping, at spaces or between CJK characters (a word
// longer than the line breaks between characters). Each line is aligned
// inside the block's width. Glyph positions are pen positions on the
// baseline, measured from the block's top-left corner with y down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/ui/font.h"

namespace host::ui {

enum class TextAlignment { Left, Center, Right };
NLOHMANN_JSON_SERIALIZE_ENUM(TextAlignment, {{TextAlignment::Left, "Left"},
                                             {TextAlignment::Center, "Center"},
                                             {TextAlignment::Right, "Right"}})

struct TextSettings {
  int fontSize = 20;
  TextAlignment alignment = TextAlignment::Left;
  float maxWidth = 0;   // 0: unlimited (no wrapping)
  float maxHeight = 0;  // 0: unlimited; else lines past it are dropped
  bool wrap = true;
  int maxLines = 0;     // 0: unlimited
  int spacingX = 0;     // added after every character
  int spacingY = 0;     // added between lines
};

struct LaidGlyph {
  FontLibrary::GlyphId id;
  float x = 0, y = 0;
  float advance = 0;
  uint32_t index = 0;  // of its character in the text
  uint32_t color = 0;  // 0xRRGGBBAA from markup; 0: the label's colour
  int link = -1;       // index in TextMarkup::links, -1: none
};

struct TextLayout {
  int fontSize = 0;
  std::vector<LaidGlyph> glyphs;
  float width = 0;   // of the widest line
  float height = 0;  // of all lines
  int lineCount = 0;
  bool complete = true;  // every character placed (none dropped by the limits)
};

TextLayout LayoutText(FontLibrary& fonts, std::u32string_view text, const TextSettings& settings);

// Label markup, read as data and never run: [rrggbb] or [rrggbbaa] starts a
// colour and [-] goes back to the one before; [url=TARGET]...[/url] marks a
// link (the target is only reported, see UILabel::GetUrlAtPosition); [b],
// [i], [u], [s], [sub], [sup] and their closing tags are dropped. Anything
// else in brackets is text.
struct TextMarkup {
  std::u32string text;           // without the tags
  std::vector<uint32_t> colors;  // per character of text, 0: none
  std::vector<int> links;        // per character of text, -1: none
  std::vector<std::string> urls;
};
TextMarkup ParseMarkup(std::u32string_view source);
// Puts the markup's colours and links on the laid-out glyphs.
void ApplyMarkup(TextLayout& layout, const TextMarkup& markup);

}  // namespace host::ui
