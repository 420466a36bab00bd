// The address web service "/Resources_WebService.asmx/GetUrlByPacket2" of
// the development server.
//
// The client posts a form with "szPacketName" (package name), "nChannel"
// (platform number), "szOnlyPararm" (an extra parameter) and "strMD5Key":
// the MD5 (32 lower-case hexadecimal digits) of the UTF-8 text
//   package name + "." + platform number + "." + extra parameter + "." + constant
// where the constant is shared between the service and its clients and comes
// from the server's settings (it is never logged, and never answered).
//
// The answer is an ASP.NET web-service string:
//   <?xml version="1.0" encoding="utf-8"?>\n<string xmlns="http://tempuri.org/">TEXT</string>
// with TEXT "OK|" + update base + "|" + notice base when the signature holds
// (and, when the settings list packages, the package is one of them), and a
// refusal text otherwise. The bases are host (and path) without "http://";
// "{host}" in them stands for the server's own "127.0.0.1:PORT". A form that
// lacks a field is answered like ASP.NET does, with status 500 and a plain
// text. Pure functions, any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

inline constexpr std::string_view kAddressServicePath = "/Resources_WebService.asmx/GetUrlByPacket2";

struct AddressServiceSettings {
  std::string sharedConstant;  // empty: every request is refused
  std::string updateBase = "{host}";
  std::string noticeBase = "{host}";
  std::vector<std::string> packages;  // empty: every package is served
};

struct AddressAnswer {
  int status = 200;
  std::string contentType;
  std::string body;
  bool accepted = false;
  std::string reason;  // why a request was refused (for the server's log)
};

// The signature a client computes (what "strMD5Key" must hold).
std::string AddressSignature(std::string_view packageName, std::string_view channel,
                             std::string_view onlyParam, std::string_view sharedConstant);

// `fields` are the posted form fields; `ownHost` replaces "{host}".
AddressAnswer AnswerAddressRequest(const AddressServiceSettings& settings,
                                   const std::multimap<std::string, std::string>& fields,
                                   std::string_view ownHost);

// The ASP.NET string envelope around `text` (XML-escaped).
std::string WebServiceString(std::string_view text);

}  // namespace devserver
