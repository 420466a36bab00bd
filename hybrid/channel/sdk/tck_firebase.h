// The crash-report hooks of TCK for the game code: user id, custom keys and
// breadcrumb messages. This build has no crash reporter; each hook writes an
// information log line only:
//   SetUserId_FireBase(id)            "SetUserId_FireBase:" + id
//   SetCustomKey_FireBase(key, value) "SetCustomKey_FireBase: Key=[key] Value=[value]"
//   Log_FireBase(message)             "Log_FireBase:" + message
// Any thread (the logs are thread-safe).
#pragma once

#include <string_view>

namespace hybrid::TCK {

void SetUserId_FireBase(std::string_view id);
void SetCustomKey_FireBase(std::string_view key, std::string_view value);
void Log_FireBase(std::string_view message);

}  // namespace hybrid::TCK
