// The current call stack as a list of frames with function, source file and
// line, for the unhandled-exception entry of the log file.
//
// Frames come from backtrace(); names, files and lines from the system's
// addr2line (/usr/bin/addr2line, one run per loaded module, started without
// a shell) when the module has line tables. Without addr2line the exported
// symbol name from dladdr is used, the file is the module and the line is 0.
// Meant for the rare moment a process dies: it forks a helper program and is
// not fast. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hybrid {

struct StackFrame {
  std::string function;  // demangled signature, e.g. "hybrid::XTFile::ReadFileBin(...)"; "??" when unknown
  std::string file;      // source file, or the module path when there are no line tables
  int line = 0;          // 0 when unknown
};

// The frames of the caller's stack, innermost first, skipping `skipFrames`
// frames above the caller.
std::vector<StackFrame> CaptureStackFrames(int skipFrames = 0);

struct FunctionName {
  std::string declaringType;  // "hybrid::XTFile"; empty for a free function
  std::string method;         // "ReadFileBin"
};

// Splits a compiler signature ("bool hybrid::XTFile::ReadFileBin(const
// std::string&, bool)") into declaring type and bare method name.
FunctionName SplitFunctionName(std::string_view signature);

// "<declaring type>.<method>() (at <file>:<line>)": the declaring type is the
// qualified name before the method (empty for a free function, which then
// gives "<function>() (at ...)").
std::string FormatStackFrame(const StackFrame& frame);

}  // namespace hybrid
