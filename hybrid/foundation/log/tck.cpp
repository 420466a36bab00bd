/*
 * Turns failed checks, host errors and escaping exceptions into log text. Checks throw a
 * CheckError built from the caller's location, while the reporting functions hand their text to
 * TCFC. RegException hooks both the host's message stream and std::terminate, and UnRegException
 * undoes it; the two share the handler token, bReged and the saved terminate handler. When an
 * exception escapes, control runs from the terminate handler through doLogError to
 * ExceptionLogText, then on to the saved handler or abort.
 */
#include "hybrid/foundation/log/tck.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/stack_frames.h"
#include "hybrid/foundation/log/tcfc.h"

namespace hybrid::TCK {

namespace {

// Serialises RegException and UnRegException. The terminate handler runs without it, so the values
// that handler reads are atomics.
std::mutex g_regLock;
int g_captureToken = 0;
std::atomic<std::terminate_handler> g_previousTerminate{nullptr};
std::atomic<bool> g_inTerminate{false};

std::string Demangle(const char* name) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter. If demangling fails,
  // the raw name is returned.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// Rethrows so that the exception becomes the current one, since the ABI call reports a type only
// inside a handler. `e` must not be null; ExceptionLogText checks that first.
std::string ExceptionTypeName(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (...) {
    std::type_info* type = abi::__cxa_current_exception_type();
    return type ? Demangle(type->name()) : std::string("unknown");
  }
}

bool IsThrowFrame(const std::string& function) {
  return function.find("__cxa_throw") != std::string::npos || function.find("__cxa_rethrow") != std::string::npos ||
         function.find("rethrow_exception") != std::string::npos;
}

}  // namespace

std::string MemberName(std::string_view sig) { return SplitFunctionName(sig).method; }

// The build maps the source root away from file names; a compiler cache may
// still hand the compiler paths relative to the build folder ("../../hybrid/
// ..."). Either way the text names the file from the source root.
std::string_view RootRelative(std::string_view path) {
  // Strips prefixes until none is left: "./../../hybrid/a.cpp" takes three passes to become
  // "hybrid/a.cpp". The result is a view into the argument's storage.
  for (;;) {
    if (path.starts_with("./")) path.remove_prefix(2);
    else if (path.starts_with("../")) path.remove_prefix(3);
    else return path;
  }
}

std::string CheckMessage(std::optional<std::string_view> strErro, std::string_view strFilePath, int nLine,
                         std::string_view strMemberName) {
  // With "bad", "a/b.cpp", 12 and "Run" this gives "[CHECK]bada/b.cpp12Run".
  std::string text = "[CHECK]";
  if (strErro) text.append(*strErro);
  text.append(strFilePath);
  text += std::to_string(nLine);
  text.append(strMemberName);
  return text;
}

bool CHECK(bool bCheck, std::optional<std::string_view> strErro, std::string_view strFilePath, int nLine,
           std::string_view strMemberName) {
  if (bCheck) return true;
  throw CheckError(CheckMessage(strErro, strFilePath, nLine, strMemberName), std::string(strErro.value_or("")));
}

bool CHECK(bool bCheck, std::optional<std::string_view> strErro, const std::source_location& loc) {
  if (bCheck) return true;
  throw CheckError(
      CheckMessage(strErro, RootRelative(loc.file_name()), static_cast<int>(loc.line()), MemberName(loc.function_name())),
      std::string(strErro.value_or("")));
}

void TERRO(std::string_view strLog, std::string_view strFilePath, int nLine, std::string_view strMemberName) {
  std::string text(strLog);
  text += ',';
  text.append(strFilePath);
  text += ',';
  text += std::to_string(nLine);
  text += ',';
  text.append(strMemberName);
  TCFC::TERRO(text);
}

void TERRO(std::string_view strLog, const std::source_location& loc) {
  TERRO(strLog, RootRelative(loc.file_name()), static_cast<int>(loc.line()), MemberName(loc.function_name()));
}

void LOG(std::string_view strLog) { TCFC::LOG(strLog); }
void TINFO(std::string_view strLog) { TCFC::TINFO(strLog); }
void TDEBUG(std::string_view message) { TCFC::TDEBUG(message); }
void TWARNING(std::string_view strLog) { TCFC::TWARNING(strLog); }

void ProcessException(const std::string& condition, const std::string& stackTrace, host::LogType type) {
  if (type != host::LogType::Error && type != host::LogType::Assert && type != host::LogType::Exception) return;
  std::string text = "[ERRO][";
  text += host::LogTypeName(type);
  text += "]:";
  text += condition;
  text += " Trace:";
  text += stackTrace;
  // Goes through LOG because TCFC::TERRO raises a host error, which would come back into this
  // handler.
  TCFC::LOG(text);
}

void RegException() {
  std::lock_guard lock(g_regLock);
  // A repeated call must not add a second handler, or each host error would be logged twice. The
  // terminate handler below is set again on every call.
  if (!bReged.load()) {
    g_captureToken = host::Debug::AddHandler(&ProcessException);
    bReged.store(true);
  }
  std::terminate_handler previous = std::set_terminate(&_OnUnresolvedExceptionHandler);
  // On a repeated call the previous handler is this one; saving it would make it call itself
  // without end.
  if (previous != &_OnUnresolvedExceptionHandler) g_previousTerminate.store(previous);
}

void UnRegException() {
  std::lock_guard lock(g_regLock);
  if (bReged.load()) {
    host::Debug::RemoveHandler(g_captureToken);
    g_captureToken = 0;
    bReged.store(false);
  }
  std::terminate_handler previous = g_previousTerminate.exchange(nullptr);
  // A terminate handler that other code installed later is left in place.
  if (std::get_terminate() == &_OnUnresolvedExceptionHandler) std::set_terminate(previous);
}

std::string ExceptionLogText(std::exception_ptr e) {
  std::vector<StackFrame> frames = CaptureStackFrames(1);
  // Start behind the throw when the stack still holds it; otherwise with the
  // caller of this function.
  std::size_t first = 0;
  // The last match wins, so nested throw frames are all skipped. If __cxa_throw is frame 3 of 6,
  // first becomes 4 and the text starts with the function that threw.
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (IsThrowFrame(frames[i].function)) first = i + 1;
  std::string text = "[ERRO][";
  text += e ? ExceptionTypeName(e) : std::string("unknown");
  text += "]:";
  for (std::size_t i = first; i < frames.size(); ++i) text += FormatStackFrame(frames[i]);
  return text;
}

void doLogError(std::exception_ptr e) {
  std::string text = ExceptionLogText(e);
  if (XFileThread::IsAvailable()) {
    XFileThread& writer = XFileThread::Inst();
    // The wait is bounded so that a stalled writer cannot hold up the end of the process;
    // DrainWaiting is the fallback when Flush reports failure.
    if (!writer.Flush(std::chrono::milliseconds(500))) writer.DrainWaiting();
  }
  XTFile::_Log(text);
  if (TCFC::m_dgOnLog) TCFC::m_dgOnLog(text);
}

void _OnUnresolvedExceptionHandler() {
  // Only the first entry logs. A second one, from another thread or from a failure while logging,
  // goes straight to ending the process.
  if (!g_inTerminate.exchange(true)) {
    if (std::exception_ptr e = std::current_exception()) {
      try {
        doLogError(e);
      } catch (...) {
      }
    }
  }
  if (std::terminate_handler previous = g_previousTerminate.load()) previous();
  // Reached when there is no saved handler or it returns, which keeps the function noreturn.
  std::abort();
}

}  // namespace hybrid::TCK
