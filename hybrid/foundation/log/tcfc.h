// TCFC log functions: the five log levels every part of the layer writes
// through, the log listener slot and the main-thread test.
//
//   LOG(s)      writes s to the daily log file, then calls m_dgOnLog(s)
//   TINFO(s)    LOG("[INFO]" + s)
//   TDEBUG(m)   LOG("[DEBUG]" + text of m), only in development builds
//   TWARNING(s) LOG("[WARNING]" + s), and s as a host console warning
//   TERRO(s)    s as a host error; once TCK::RegException() has installed the
//               capture, the capture writes it to the file as
//               "[ERRO][Error]:" + s + " Trace:" + trace
//
// Any thread may log: the text is queued for the background writer without
// waiting (a full queue drops it), so logging never touches a file on the
// calling thread. m_dgOnLog runs on the logging thread; set it before other
// threads log (it is a plain field, like the rest of the layer's callbacks).
// (TCFC is a namespace: the general helpers and the path transforms live in
// their own headers.)
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/foundation/text_number_format.h"

namespace hybrid {

namespace TCFC {

using DGOnLog = std::function<void(const std::string& strLog)>;

// Receives every text LOG writes; empty at start. This layer never sets it.
inline DGOnLog m_dgOnLog;

// This layer never changes it.
inline bool _IsAppDestroy = false;

void LOG(std::string_view strLog);
void TINFO(std::string_view strLog);
void TDEBUG(std::string_view message);
void TWARNING(std::string_view strLog);
void TERRO(std::string_view strLog);

// Any other message is turned into text the way the managed runtime's
// ToString does for numbers and booleans ("1.5", "True"), and with
// operator<< otherwise; only in development builds.
template <class T>
  requires(!std::is_convertible_v<const T&, std::string_view>)
void TDEBUG(const T& message) {
  if (!LogSettings::IsDevelopmentBuild()) return;
  if constexpr (std::is_same_v<T, bool>) {
    TDEBUG(std::string_view(message ? "True" : "False"));
  } else if constexpr (ParsableInteger<T> || std::is_same_v<T, float> || std::is_same_v<T, double>) {
    TDEBUG(std::string_view(ToInvariantString(message)));
  } else {
    std::ostringstream text;
    text << message;
    TDEBUG(std::string_view(text.str()));
  }
}

// The id of the host's main thread: the thread that ran the process's static
// initialisation.
std::thread::id _idMainThread();

// True on the host's main thread.
bool _IsMainThread();

}  // namespace TCFC
}  // namespace hybrid
