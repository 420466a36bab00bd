/*
 * Turns configuration text into header and value lines, server lines into fields, and the whole
 * content back into text. Reading is in two steps: ReadConfigCommonLines cleans and classifies the
 * lines without judging values, and ParseConfigServerLine is applied to the lines the caller knows
 * to be servers. Writing trusts its input, so callers test each server with IsStorableConfigServer
 * first.
 */
#include "hybrid/channel/config/config_common_format.h"

#include <stdexcept>

#include "hybrid/channel/ini/ini_comment_component.h"
#include "hybrid/channel/ini/ini_session_component.h"
#include "hybrid/foundation/text_composite_format.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_split.h"
#include "hybrid/foundation/text_trim.h"

namespace hybrid {

namespace {

constexpr std::size_t kServerFieldCount = 7;

// The lines of a text as a line reader yields them: "\r\n", "\n" and "\r"
// end a line; a final line end does not start another line.
template <class F>
void ForEachRawLine(std::string_view text, F&& f) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      f(text.substr(start));
      return;
    }
    f(text.substr(start, end - start));
    start = end + 1;
    // Takes "\r\n" as one line end: "a\r\nb" gives "a" and "b", with no empty line between them.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

std::string SectionLine(std::string_view name) { return StringFormat("[{0}]", name); }

// An empty field would vanish when the line is split, a "-" would shift the fields after it, and a
// line break would cut the line in two.
bool IsStorableText(const std::string& text) {
  return !text.empty() && text.find_first_of("-\r\n") == std::string::npos;
}

}  // namespace

std::vector<ConfigCommonLine> ReadConfigCommonLines(std::string_view text) {
  std::vector<ConfigCommonLine> lines;
  IniCommentComponent2 comment;
  IniSessionComponent session;
  ForEachRawLine(text, [&](std::string_view raw) {
    std::string line(raw);
    // The comment test goes first, so blank lines and pure comments never reach the header test or
    // the result.
    if (comment.Parse(line, true)) return;
    if (session.Parse(line, true)) {
      lines.push_back({true, session.GetName()});
      return;
    }
    lines.push_back({false, std::move(line)});
  });
  return lines;
}

ConfigServerFields ParseConfigServerLine(std::string_view line) {
  // "3-East-One-host-80-1-url" gives id 3, area "East", name "One", address "host", port 80, state
  // 1 and notify URL "url". Since empty pieces are dropped, a missing field shows up as a count
  // below seven, not as an empty text.
  std::vector<std::string> pieces = Split(line, U'-', SplitOptions::RemoveEmptyEntries);
  if (pieces.size() < kServerFieldCount) {
    throw std::invalid_argument("Server line has " + std::to_string(pieces.size()) + " fields, 7 are needed: " +
                                std::string(line));
  }
  for (std::size_t i = 0; i < kServerFieldCount; ++i) pieces[i] = Trim(pieces[i]);
  ConfigServerFields server;
  server.nServerID = ParseInt32(pieces[0]);
  server.AreaName = std::move(pieces[1]);
  server.strServerName = std::move(pieces[2]);
  server.ip = std::move(pieces[3]);
  server.port = ParseInt32(pieces[4]);
  server.nState = ParseInt32(pieces[5]);
  server.NotifyUrl = std::move(pieces[6]);
  return server;
}

// Negative numbers are refused because their sign is the separator: an id of -5 would be split and
// read back as 5.
bool IsStorableConfigServer(const ConfigServerFields& server) {
  return server.nServerID >= 0 && server.port >= 0 && server.nState >= 0 && IsStorableText(server.AreaName) &&
         IsStorableText(server.strServerName) && IsStorableText(server.ip) && IsStorableText(server.NotifyUrl);
}

std::string BuildConfigCommonText(const ConfigCommonContent& content) {
  std::string text;
  auto line = [&](std::string_view s) {
    text += s;
    text += '\n';
  };
  line(SectionLine(ConfigCommonSection::Server));
  for (const ConfigServerFields& s : content.servers) {
    line(StringFormat("{0}-{1}-{2}-{3}-{4}-{5}-{6}", s.nServerID, s.AreaName, s.strServerName, s.ip, s.port,
                      s.nState, s.NotifyUrl));
  }
  line("");
  line(SectionLine(ConfigCommonSection::Language));
  line(StringFormat("{0}", content.nLanguage));
  line(SectionLine(ConfigCommonSection::Agreement));
  line(content.bAgreement ? "1" : "0");
  line(SectionLine(ConfigCommonSection::IsDeepLink));
  line(content.bIsDeepLink ? "1" : "0");
  line(SectionLine(ConfigCommonSection::DeepLinkValue));
  line(StringFormat("{0}", content.nDeepLinkValue));
  line("");
  return text;
}

}  // namespace hybrid
