// TCK: checks that carry the caller's source location, error logging with the
// source location, and the capture of the host's error messages and of
// unhandled exceptions into the daily log file.
//
// A failed CHECK throws CheckError whose message is "[CHECK]" followed,
// without separators, by the text, the caller's file, line and function name;
// CHECK itself writes nothing. The location forms take std::source_location
// defaults, so `TCK::CHECK(ok, "text")` reports the line it is written on; the
// explicit forms take file, line and function from the caller.
//
// RegException() is called by the first start-up state on the main thread.
// From then on the host's error, assertion and exception messages are written
// to the log file as "[ERRO][<type>]:<message> Trace:<trace>", and an
// exception that escapes to std::terminate is written synchronously as
// "[ERRO][<exception type>]:<frame list>" before the process aborts.
// (TCK is a namespace: further parts of the layer add their own functions.)
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <utility>
#include <string_view>

#include "host/platform/log.h"

namespace hybrid {

// The error a failed check raises.
class CheckError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The message and, apart, the check's own text without "[CHECK]" and the
  // source location (for tools that show the reason to a user).
  CheckError(const std::string& message, std::string reason)
      : std::runtime_error(message), reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

namespace TCK {

// The engine log capture is installed.
inline std::atomic<bool> bReged{false};

// The bare function name of a compiler signature such as
// "bool hybrid::XTFile::ReadFileBin(const string&, bool)" -> "ReadFileBin".
std::string MemberName(std::string_view signature);

// The "[CHECK]..." text of a failed check.
std::string CheckMessage(std::optional<std::string_view> strErro, std::string_view strFilePath, int nLine,
                         std::string_view strMemberName);

// True when bCheck holds; otherwise throws CheckError and does not return.
bool CHECK(bool bCheck, std::optional<std::string_view> strErro, std::string_view strFilePath, int nLine,
           std::string_view strMemberName);
inline bool CHECK(bool bCheck, std::nullptr_t, std::string_view strFilePath, int nLine,
                  std::string_view strMemberName) {
  return CHECK(bCheck, std::nullopt, strFilePath, nLine, strMemberName);
}
bool CHECK(bool bCheck, std::optional<std::string_view> strErro = std::nullopt,
           const std::source_location& loc = std::source_location::current());
inline bool CHECK(bool bCheck, std::nullptr_t, const std::source_location& loc = std::source_location::current()) {
  return CHECK(bCheck, std::nullopt, loc);
}

// Reports strLog "," strFilePath "," nLine "," strMemberName through
// TCFC::TERRO (a host error, which the capture writes to the file).
void TERRO(std::string_view strLog, std::string_view strFilePath, int nLine, std::string_view strMemberName);
void TERRO(std::string_view strLog, const std::source_location& loc = std::source_location::current());

// The same as the TCFC functions of the same name.
void LOG(std::string_view strLog);
void TINFO(std::string_view strLog);
void TDEBUG(std::string_view message);
void TWARNING(std::string_view strLog);

// Installs the engine log capture (once) and the unhandled-exception handler
// (std::terminate; the handler that was there before ends the process).
void RegException();

// Removes both again (shutdown, and tests that need a process without them).
void UnRegException();

// The engine log capture: error, assert and exception messages are written
// with TCFC::LOG as "[ERRO][" + type name + "]:" + condition + " Trace:" +
// stackTrace; warnings and plain messages are ignored, so a TWARNING is never
// written twice.
void ProcessException(const std::string& condition, const std::string& stackTrace, host::LogType type);

// The std::terminate handler RegException installs: writes the escaping
// exception with doLogError, then lets the previous handler end the process.
[[noreturn]] void _OnUnresolvedExceptionHandler();

// "[ERRO][" + exception type name + "]:" + the frames of the current call
// stack from the throw site outwards, each as FormatStackFrame gives it,
// joined without separator. (At terminate time the stack of an uncaught
// exception is still intact, so these are the frames it was thrown through.)
std::string ExceptionLogText(std::exception_ptr e);

// Writes ExceptionLogText(e) like TCFC::LOG, but synchronously and after the
// lines already queued, because the process is about to end.
void doLogError(std::exception_ptr e);

}  // namespace TCK
}  // namespace hybrid
