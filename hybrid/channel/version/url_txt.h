// URL.txt: an optional local file in the configuration folder
// (AppPath::ConfigPath()) that overrides the three base addresses of the
// application core.
//
// The text uses the comment and section rules of the version files
// (config_common_format.h). Every value line under the section "NOTICEURL",
// "VERCONFIGURL" or "UPDATEINIURL" (exact names) replaces that address with
// the trimmed line, so the last line counts; lines under other sections and
// before the first section are ignored. Addresses carry no scheme ("http://"
// is put in front when they are used).
//
// ParseUrlTxt is the reader (pure; any thread); ApplyUrlTxt reads the file
// when it exists and hands what it names to the core (main thread). A file
// that cannot be read changes nothing: the error is logged and ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hybrid {

class IChannelAppCore;

struct UrlTxtOverrides {
  std::optional<std::string> NOTICEURL;
  std::optional<std::string> VERCONFIGURL;
  std::optional<std::string> UPDATEINIURL;
};

inline constexpr std::string_view kUrlTxtFileName = "URL.txt";

UrlTxtOverrides ParseUrlTxt(std::string_view text);

// Reads strPath (when it exists) and applies its overrides to core (when
// there is one). True when the file existed and was read.
bool ApplyUrlTxt(const std::string& strPath, IChannelAppCore* core);

}  // namespace hybrid
