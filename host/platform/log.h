// The engine log: log, warning, error, exception and assertion messages.
//
// Every message goes to the console (standard error, unless muted) and to the
// log-message notification with its text, a stack trace text and its type.
// Any thread may log; handlers run on the logging thread, in the order they
// were added. The layer's own log capture listens here.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace host {

enum class LogType { Error, Assert, Warning, Log, Exception };

// "Error", "Assert", "Warning", "Log", "Exception".
const char* LogTypeName(LogType type);

using LogHandler = std::function<void(const std::string& message, const std::string& stackTrace, LogType type)>;

class Debug {
 public:
  static void Log(std::string_view message);
  static void LogWarning(std::string_view message);
  static void LogError(std::string_view message);
  static void LogAssertion(std::string_view message);
  // The message is the exception's type name, ": " and its what() text.
  static void LogException(const std::exception& e);
  static void LogException(std::exception_ptr e);
  static void Write(LogType type, std::string_view message);

  // The log-message notification. Returns a token for RemoveHandler.
  static int AddHandler(LogHandler handler);
  static void RemoveHandler(int token);

  // Console output on or off (tests that provoke errors silence it and assert
  // the notification instead).
  static void SetConsoleEnabled(bool on);

  // The current call stack as text, one frame per line.
  static std::string StackTrace(int skipFrames = 0);
};

}  // namespace host
