/*
 * Turns sectioned text into up to three optional addresses and passes those present to the core.
 * The parser walks the lines once, each header choosing the field that the value lines after it
 * fill. The apply step reads and parses the whole text before it calls a setter.
 */
#include "hybrid/channel/version/url_txt.h"

#include <exception>

#include "hybrid/channel/config/config_common_format.h"
#include "hybrid/channel/version/channel_links.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/tcfc.h"

namespace hybrid {

UrlTxtOverrides ParseUrlTxt(std::string_view text) {
  UrlTxtOverrides overrides;
  // Points into overrides, at the current section's field; null drops the value lines. Headers
  // never reset a field, so a repeated section without values keeps the earlier address.
  std::optional<std::string>* target = nullptr;
  for (ConfigCommonLine& line : ReadConfigCommonLines(text)) {
    if (line.bSection) {
      if (line.text == "NOTICEURL") {
        target = &overrides.NOTICEURL;
      } else if (line.text == "VERCONFIGURL") {
        target = &overrides.VERCONFIGURL;
      } else if (line.text == "UPDATEINIURL") {
        target = &overrides.UPDATEINIURL;
      } else {
        target = nullptr;
      }
      continue;
    }
    // The reader hands value lines trimmed already.
    if (target != nullptr) *target = std::move(line.text);
  }
  return overrides;
}

bool ApplyUrlTxt(const std::string& strPath, IChannelAppCore* core) {
  try {
    if (!XTFile::ExistFile(strPath)) return false;
    std::optional<std::string> text = XTFile::ReadFileText(strPath);
    if (!text) return false;
    const UrlTxtOverrides overrides = ParseUrlTxt(*text);
    // A null core still yields true, since the result reports only the reading.
    if (core != nullptr) {
      if (overrides.NOTICEURL) core->SetNOTICEURL(*overrides.NOTICEURL);
      if (overrides.VERCONFIGURL) core->SetVERCONFIGURL(*overrides.VERCONFIGURL);
      if (overrides.UPDATEINIURL) core->SetUPDATEINIURL(*overrides.UPDATEINIURL);
    }
    return true;
  } catch (const std::exception& e) {
    // The file is optional: a read error leaves the configured addresses.
    TCFC::TWARNING(std::string("URL.txt read failed: ") + e.what());
    return false;
  }
}

}  // namespace hybrid
