/*
 * Answers the address request by checking a signed form and returning the update and notice bases
 * in an XML string. AnswerAddressRequest collects the four fields, recomputes the signature with
 * AddressSignature and compares it with the posted one, then checks the package list. Refusals and
 * successes both pass through WebServiceString, so they share one envelope. No state is kept
 * between calls.
 */
#include "devserver/address_service.h"

#include <algorithm>

#include "hybrid/foundation/files/md5.h"

namespace devserver {
namespace {

std::string ReplaceHost(std::string text, std::string_view host) {
  constexpr std::string_view kHost = "{host}";
  for (std::size_t at = text.find(kHost); at != std::string::npos; at = text.find(kHost, at + host.size())) {
    text.replace(at, kHost.size(), host);
  }
  return text;
}

// Compares without stopping at the first difference, so the time taken does
// not tell how much of a guessed signature was right.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Changes only A to Z, whatever the locale; other bytes pass unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

// The status stays at its default 200, so a client sees the refusal only in the text, such as
// "NO|bad signature". The body is built before reason is moved from.
AddressAnswer Refuse(std::string reason) {
  AddressAnswer a;
  a.contentType = "text/xml; charset=utf-8";
  a.body = WebServiceString("NO|" + reason);
  a.reason = std::move(reason);
  return a;
}

}  // namespace

std::string AddressSignature(std::string_view packageName, std::string_view channel, std::string_view onlyParam,
                             std::string_view sharedConstant) {
  std::string text;
  // The 3 is for the dots between the four parts.
  text.reserve(packageName.size() + channel.size() + onlyParam.size() + sharedConstant.size() + 3);
  text.append(packageName).append(".").append(channel).append(".").append(onlyParam).append(".").append(
      sharedConstant);
  hybrid::Md5 md5;
  md5.Update(text.data(), text.size());
  return md5.FinishHex();
}

std::string WebServiceString(std::string_view text) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<string xmlns=\"http://tempuri.org/\">";
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  out += "</string>";
  return out;
}

AddressAnswer AnswerAddressRequest(const AddressServiceSettings& settings,
                                   const std::multimap<std::string, std::string>& fields, std::string_view ownHost) {
  static constexpr const char* kFields[] = {"szPacketName", "nChannel", "szOnlyPararm", "strMD5Key"};
  std::string values[4];
  // The first missing field in kFields order ends the request with status 500; a field that is
  // present but empty passes on to the signature check.
  for (int i = 0; i < 4; ++i) {
    const auto it = fields.find(kFields[i]);
    if (it == fields.end()) {
      AddressAnswer a;
      a.status = 500;
      a.contentType = "text/plain; charset=utf-8";
      a.body = std::string("Missing value for parameter: '") + kFields[i] + "'.";
      a.reason = std::string("missing field ") + kFields[i];
      return a;
    }
    values[i] = it->second;
  }
  const std::string& package = values[0];
  if (settings.sharedConstant.empty()) return Refuse("service not configured");
  const std::string expected = AddressSignature(package, values[1], values[2], settings.sharedConstant);
  // Only the posted value is lowered, so upper-case digits are accepted too.
  if (!SameText(Lower(values[3]), expected)) return Refuse("bad signature");
  if (!settings.packages.empty() &&
      std::find(settings.packages.begin(), settings.packages.end(), package) == settings.packages.end()) {
    return Refuse("package not served");
  }
  AddressAnswer a;
  a.accepted = true;
  a.contentType = "text/xml; charset=utf-8";
  a.body = WebServiceString("OK|" + ReplaceHost(settings.updateBase, ownHost) + "|" +
                            ReplaceHost(settings.noticeBase, ownHost));
  return a;
}

}  // namespace devserver
