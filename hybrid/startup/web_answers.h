// What the start-up web requests answer, read without side effects (the
// application core logs and applies the result):
//
// - the address web service: an XML document whose root element "string"
//   holds "OK|<update address>|<notice address>"; any other text is no
//   answer (the service's limit), and an "OK|" text without exactly three
//   parts is a malformed one;
// - the audit-mode file "AtuditMode.txt": "<anything>|<mode>|...", the mode
//   an EM_AuditMode name or number.
//
// Outside input; pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hybrid/tables/file_middle/path_transforms.h"

namespace hybrid {

struct WebServiceAnswer {
  bool ok = false;          // "OK|a|b"
  bool malformed = false;   // began with "OK|" without three parts
  std::string text;         // the root element's text (empty without one)
  std::string updateUrl;    // when ok
  std::string noticeUrl;    // when ok
};

WebServiceAnswer ReadWebServiceAnswer(std::string_view document);

// The mode of the file's text; nullopt with `why` set when it names none.
std::optional<TCFC::EM_AuditMode> ReadAuditModeText(std::string_view text, std::string* why);

}  // namespace hybrid
