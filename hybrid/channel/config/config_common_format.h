// The common configuration file format, shared by Config_CommonSplit.txt, the
// older Config_Common.txt and the packaged resource.
//
// Reading. The text is taken line by line (line ends "\r\n", "\n" or "\r").
// Each line is trimmed; an empty line is skipped; from the first "--" on a
// line is a comment, and a line left blank is skipped (IniCommentComponent2).
// A line that begins with "[" and ends with "]" opens a section named by the
// text between the first "[" and the first "]" (IniSessionComponent). Every
// other line is a value of the current section ("" before the first header),
// trimmed.
//
// A Server value line is split at "-" with empty pieces dropped; the first
// seven pieces, each trimmed, are id (int32), area name, server name,
// address, port (int32), state (int32) and notify URL; further pieces are
// ignored. Fewer than seven pieces or a malformed number is an error.
//
// Writing (BuildConfigCommonText) gives the exact text the configuration
// saves: "[Server]", one line per server in the form
// "{0}-{1}-{2}-{3}-{4}-{5}-{6}", an empty line, then "[Language]" and the
// language number, "[Agreement]" and "1"/"0", "[IsDeepLink]" and "1"/"0",
// "[DeepLinkValue]" and the number, and a final empty line; every line ends
// with "\n". Because "-" separates the fields and "--" starts a comment, a
// server whose fields cannot be read back that way (an empty text, a text
// holding "-" or a line break, a negative number) cannot be stored in this
// format: IsStorableConfigServer tells them apart.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hybrid {

// The section names the configuration knows (exact, case-sensitive).
namespace ConfigCommonSection {
inline constexpr std::string_view Server = "Server";
inline constexpr std::string_view Agreement = "Agreement";
inline constexpr std::string_view Language = "Language";
inline constexpr std::string_view IsDeepLink = "IsDeepLink";
inline constexpr std::string_view DeepLinkValue = "DeepLinkValue";
}  // namespace ConfigCommonSection

struct ConfigCommonLine {
  bool bSection = false;  // a section header: `text` is its name
  std::string text;       // the section name, or the cleaned value line
};

// The header and value lines of a configuration text, in order.
std::vector<ConfigCommonLine> ReadConfigCommonLines(std::string_view text);

// The seven fields of one Server line.
struct ConfigServerFields {
  std::int32_t nServerID = 0;
  std::string AreaName;
  std::string strServerName;
  std::string ip;
  std::int32_t port = 0;
  std::int32_t nState = 0;
  std::string NotifyUrl;
};

// Throws std::invalid_argument for fewer than seven pieces or a malformed
// number, std::out_of_range for a number outside int32.
ConfigServerFields ParseConfigServerLine(std::string_view line);

// True when the fields read back unchanged from their written line.
bool IsStorableConfigServer(const ConfigServerFields& server);

struct ConfigCommonContent {
  std::vector<ConfigServerFields> servers;  // in the order they are written
  int nLanguage = -1;
  bool bAgreement = false;
  bool bIsDeepLink = false;
  std::int32_t nDeepLinkValue = 0;
};

// The text SaveConfig_Common writes (UTF-8 here; the file holds it UTF-16 LE
// with a byte-order mark).
std::string BuildConfigCommonText(const ConfigCommonContent& content);

}  // namespace hybrid
