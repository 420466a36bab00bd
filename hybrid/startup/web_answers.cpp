/*
 * Turns the two start-up web texts into plain results by splitting them at the bar character.
 * Failures come back as flags or as an empty optional with a reason, and nothing is logged or
 * applied here.
 */
#include "hybrid/startup/web_answers.h"

#include <vector>

#include <pugixml.hpp>

#include "hybrid/foundation/text_enum.h"
#include "hybrid/foundation/text_split.h"

namespace hybrid {

WebServiceAnswer ReadWebServiceAnswer(std::string_view document) {
  WebServiceAnswer answer;
  pugi::xml_document doc;
  const std::string text(document);  // read up to its first NUL, as a C string
  if (doc.load_string(text.c_str())) {
    pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) == "string") answer.text = root.text().get();
  }
  if (!answer.text.starts_with("OK|")) return answer;
  const std::vector<std::string> parts = Split(answer.text, U'|');
  // "OK|a|b" splits into three parts and passes; "OK|a" gives two and is marked malformed, with
  // its text kept for the caller.
  if (parts.size() != 3) {
    answer.malformed = true;
    return answer;
  }
  answer.ok = true;
  answer.updateUrl = parts[1];
  answer.noticeUrl = parts[2];
  return answer;
}

std::optional<TCFC::EM_AuditMode> ReadAuditModeText(std::string_view text, std::string* why) {
  const std::vector<std::string> fields = Split(text, U'|');
  if (fields.size() <= 1) {
    if (why) *why = "AtuditMode.txt has no mode field; the mode stays";
    return std::nullopt;
  }
  // Field 0 is skipped: "x|IOS" yields IOS. On success the reason string is left untouched.
  std::optional<TCFC::EM_AuditMode> mode = TryParseEnum<TCFC::EM_AuditMode>(fields[1]);
  if (!mode && why) *why = "AtuditMode.txt: \"" + fields[1] + "\" is no audit mode; the mode stays";
  return mode;
}

}  // namespace hybrid
