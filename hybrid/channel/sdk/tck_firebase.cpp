/*
 * Turns the crash-report hooks into information log lines and keeps nothing between calls.
 */
#include "hybrid/channel/sdk/tck_firebase.h"

#include <string>

#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/text_composite_format.h"

namespace hybrid::TCK {

void SetUserId_FireBase(std::string_view id) { TCFC::TINFO("SetUserId_FireBase:" + std::string(id)); }

void SetCustomKey_FireBase(std::string_view key, std::string_view value) {
  // Both views are copied into strings for the formatter; key "a" and value "b" give "Key=[a]
  // Value=[b]".
  TCFC::TINFO(StringFormat("SetCustomKey_FireBase: Key=[{0}] Value=[{1}]", std::string(key), std::string(value)));
}

void Log_FireBase(std::string_view message) { TCFC::TINFO("Log_FireBase:" + std::string(message)); }

}  // namespace hybrid::TCK
