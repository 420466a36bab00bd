// The address web service's answer and the audit-mode file come from the
// network: any bytes must read as an answer (or none) and a mode (or none
// with a reason), never crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/platform/log.h"
#include "hybrid/startup/web_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::Debug::SetConsoleEnabled(false);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const hybrid::WebServiceAnswer answer = hybrid::ReadWebServiceAnswer(text);
  if (answer.ok && (answer.malformed || !answer.text.starts_with("OK|"))) __builtin_trap();
  std::string why;
  if (!hybrid::ReadAuditModeText(text, &why) && why.empty()) __builtin_trap();  // a refusal says why
  return 0;
}
