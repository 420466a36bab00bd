// Label text comes from string tables and documents: any bytes decode to
// code points, markup parses into text, colours and links of the same
// length, and laying them out with any settings stays inside its buffers,
// ends, and places only characters of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/ui/font.h"
#include "host/ui/text_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  host::ui::TextSettings s;
  s.fontSize = 1 + data[0] % 64;
  s.maxWidth = static_cast<float>(data[1] % 4 == 0 ? 0 : data[1]);
  s.maxHeight = static_cast<float>(data[2] % 3 == 0 ? 0 : data[2]);
  s.wrap = (data[3] & 1) != 0;
  s.maxLines = (data[3] >> 1) % 4;
  s.spacingX = static_cast<int>(data[3] >> 5) - 2;
  s.alignment = static_cast<host::ui::TextAlignment>((data[3] >> 3) % 3);
  const host::ui::TextMarkup markup =
      host::ui::ParseMarkup(host::ui::DecodeUtf8(std::string_view(reinterpret_cast<const char*>(data + 4), size - 4)));
  if (markup.colors.size() != markup.text.size() || markup.links.size() != markup.text.size()) std::abort();
  const std::u32string& text = markup.text;
  host::ui::TextLayout layout = host::ui::LayoutText(host::ui::FontLibrary::Shared(), text, s);
  host::ui::ApplyMarkup(layout, markup);
  if (layout.glyphs.size() > text.size()) std::abort();
  for (const auto& g : layout.glyphs)
    if (g.index >= text.size() || g.link >= static_cast<int>(markup.urls.size())) std::abort();
  if (s.maxLines > 0 && layout.lineCount > s.maxLines) std::abort();
  return 0;
}
