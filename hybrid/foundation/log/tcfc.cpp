/*
 * Sends the prefixed levels through LOG, which hands the text to the file log before calling the
 * listener on the same thread. Errors go to the host console alone.
 */
#include "hybrid/foundation/log/tcfc.h"

#include "host/platform/log.h"
#include "hybrid/foundation/log/log_file.h"

namespace hybrid::TCFC {

namespace {
// Recorded during the process's static initialisation, which runs on the
// host's main thread before main().
const std::thread::id s_idMainThread = std::this_thread::get_id();
}  // namespace

void LOG(std::string_view strLog) {
  XTFile::Log(strLog, false);
  if (m_dgOnLog) m_dgOnLog(std::string(strLog));
}

void TINFO(std::string_view strLog) { LOG(std::string("[INFO]").append(strLog)); }

void TDEBUG(std::string_view message) {
  if (!LogSettings::IsDevelopmentBuild()) return;
  LOG(std::string("[DEBUG]").append(message));
}

// The file and the listener get the prefixed text, the console the bare one.
void TWARNING(std::string_view strLog) {
  LOG(std::string("[WARNING]").append(strLog));
  host::Debug::LogWarning(strLog);
}

// Bypasses LOG, since the installed capture would otherwise put the error in the file twice.
void TERRO(std::string_view strLog) { host::Debug::LogError(strLog); }

std::thread::id _idMainThread() { return s_idMainThread; }

bool _IsMainThread() { return std::this_thread::get_id() == s_idMainThread; }

}  // namespace hybrid::TCFC
