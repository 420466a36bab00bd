/*
 * Turns each log call into an optional line on standard error and a call of every registered
 * handler. The typed methods and both LogException overloads end in Write, which captures the
 * stack, prints, then copies the handler list under the registry's lock and runs the copy with the
 * lock released. AddHandler and RemoveHandler edit the same list under that lock, while the
 * console switch is a separate atomic.
 */
#include "host/platform/log.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace host {

namespace {

struct Registry {
  std::mutex mutex;
  // Shared ownership lets a copied list keep a handler alive while another thread removes it.
  std::vector<std::pair<int, std::shared_ptr<LogHandler>>> handlers;
  int nextToken = 1;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::atomic<bool> g_console{true};

std::string Demangle(const char* name) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

}  // namespace

const char* LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error: return "Error";
    case LogType::Assert: return "Assert";
    case LogType::Warning: return "Warning";
    case LogType::Log: return "Log";
    case LogType::Exception: return "Exception";
  }
  return "Log";
}

std::string Debug::StackTrace(int skipFrames) {
  void* frames[64];
  int n = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, n);
  std::string out;
  // Frame 0 is this function. Write passes 2, so its trace starts at frame 3, past StackTrace,
  // Write and a caller such as Log, provided none was inlined.
  for (int i = 1 + skipFrames; i < n; ++i) {
    out += symbols ? symbols[i] : "?";
    out += '\n';
  }
  // The array and its strings are one allocation, so a single free releases both.
  std::free(symbols);
  return out;
}

void Debug::Write(LogType type, std::string_view message) {
  std::string text(message);
  std::string trace = StackTrace(2);
  if (g_console.load()) {
    const char* prefix = type == LogType::Log ? "" : LogTypeName(type);
    std::fprintf(stderr, "%s%s%s\n", prefix, *prefix ? ": " : "", text.c_str());
  }
  // Calling outside the lock lets a handler log, add or remove handlers without deadlock. In
  // return, a handler may still run once shortly after its removal.
  std::vector<std::shared_ptr<LogHandler>> handlers;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& h : r.handlers) handlers.push_back(h.second);
  }
  for (auto& h : handlers) (*h)(text, trace, type);
}

void Debug::Log(std::string_view m) { Write(LogType::Log, m); }
void Debug::LogWarning(std::string_view m) { Write(LogType::Warning, m); }
void Debug::LogError(std::string_view m) { Write(LogType::Error, m); }
void Debug::LogAssertion(std::string_view m) { Write(LogType::Assert, m); }

void Debug::LogException(const std::exception& e) {
  // typeid on a reference to a polymorphic type yields the dynamic type, so a
  // std::runtime_error("x") caught as std::exception logs "std::runtime_error: x".
  Write(LogType::Exception, Demangle(typeid(e).name()) + ": " + e.what());
}

void Debug::LogException(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    LogException(ex);
  } catch (...) {
    Write(LogType::Exception, "unknown exception");
  }
}

int Debug::AddHandler(LogHandler handler) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  int token = r.nextToken++;
  r.handlers.emplace_back(token, std::make_shared<LogHandler>(std::move(handler)));
  return token;
}

void Debug::RemoveHandler(int token) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.handlers, [&](auto& h) { return h.first == token; });
}

void Debug::SetConsoleEnabled(bool on) { g_console.store(on); }

}  // namespace host
