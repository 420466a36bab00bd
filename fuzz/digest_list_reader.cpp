// A version's digest list comes from the resource server: any text must give
// a list whose lookups answer, or a refusal with its reason, never a crash.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/platform/log.h"
#include "hybrid/update/batch/al_update_utils.h"
#include "hybrid/update/integrity/digest_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::Debug::SetConsoleEnabled(false);
  const std::string text = hybrid::ALUpdateUtils::GetFileText(hybrid::ByteView(data, size));
  std::string error;
  const std::optional<hybrid::DigestList> list = hybrid::DigestList::Parse(text, &error);
  if (!list) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  for (const char* path : {"a.ab", "1.0.1.zip", "x\\y.ab", "", "x/y.ab"}) {
    const std::optional<std::string> digest = list->Find(path);
    if (digest && digest->size() != 64) __builtin_trap();
  }
  return 0;
}
