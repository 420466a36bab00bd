// The development server's address web service answers forms posted by any
// client. The input is the form, one "name=value" field a line; its first
// byte picks whether the signature field is replaced by the right one, and
// whether the settings list packages. Whatever the form, the answer is the
// missing-field error or a web-service string that the layer's own reader
// reads back (an address pair exactly when the request was accepted), the
// shared constant never appears in it, and only a right signature of a
// served package is accepted.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "devserver/address_service.h"
#include "host/platform/log.h"
#include "hybrid/startup/web_answers.h"

namespace {

const bool kQuiet = [] {
  host::Debug::SetConsoleEnabled(false);
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::uint8_t how = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  devserver::AddressServiceSettings settings;
  settings.sharedConstant = "fuzz-shared-constant-7f3a";
  settings.updateBase = "{host}/update";
  settings.noticeBase = "{host}/notice/{host}";
  if (how & 2) settings.packages = {"com.example.game", ""};

  std::multimap<std::string, std::string> fields;
  for (std::size_t pos = 0; pos <= text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t eq = line.find('=');
    fields.emplace(std::string(line.substr(0, eq)),
                   eq == std::string_view::npos ? std::string() : std::string(line.substr(eq + 1)));
  }
  auto first = [&](const char* name) -> const std::string* {
    auto it = fields.find(name);
    return it == fields.end() ? nullptr : &it->second;
  };
  const std::string *package = first("szPacketName"), *channel = first("nChannel"), *only = first("szOnlyPararm");
  if ((how & 1) && package && channel && only) {
    fields.erase("strMD5Key");
    fields.emplace("strMD5Key", devserver::AddressSignature(*package, *channel, *only, settings.sharedConstant));
  }
  const std::string* signature = first("strMD5Key");

  const devserver::AddressAnswer answer = devserver::AnswerAddressRequest(settings, fields, "127.0.0.1:8080");
  if (answer.body.find(settings.sharedConstant) != std::string::npos && text.find("fuzz-shared") == std::string_view::npos)
    __builtin_trap();  // the constant is never answered
  if (!package || !channel || !only || !signature) {
    if (answer.status != 500 || answer.accepted) __builtin_trap();
    return 0;
  }
  if (answer.status != 200 || answer.reason.empty() == !answer.accepted) __builtin_trap();

  std::string lower = *signature;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  const bool signed_right = lower == devserver::AddressSignature(*package, *channel, *only, settings.sharedConstant);
  const bool served = settings.packages.empty() || *package == "com.example.game" || package->empty();
  if (answer.accepted != (signed_right && served)) __builtin_trap();

  // The layer reads the answer back: the addresses exactly when accepted.
  const hybrid::WebServiceAnswer read = hybrid::ReadWebServiceAnswer(answer.body);
  if (read.ok != answer.accepted) __builtin_trap();
  if (answer.accepted && (read.updateUrl != "127.0.0.1:8080/update" || read.noticeUrl != "127.0.0.1:8080/notice/127.0.0.1:8080"))
    __builtin_trap();
  if (!answer.accepted && read.text.rfind("NO|", 0) != 0) __builtin_trap();
  return 0;
}
