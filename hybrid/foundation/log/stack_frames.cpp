/*
 * Builds the stack in two passes. CaptureStackFrames first fills each frame from dladdr and the
 * loader's list of modules, then runs addr2line once per module and overwrites what it could
 * resolve, so a failed helper run costs detail but loses no frame. The second pass finds its
 * frames by index, so the list must keep its order in between. FormatStackFrame is a separate text
 * step that relies on SplitFunctionName.
 */
#include "hybrid/foundation/log/stack_frames.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

extern char** environ;

namespace hybrid {

namespace {

// Absolute because posix_spawn, unlike posix_spawnp, does not search PATH.
constexpr const char* kAddr2Line = "/usr/bin/addr2line";

struct Module {
  std::string path;
  std::uintptr_t base = 0;
};

// Passed through the void* of dl_iterate_phdr; out is written only when found becomes true.
struct FindContext {
  std::uintptr_t pc;
  Module* out;
  bool found;
};

// Callback of dl_iterate_phdr, where a nonzero return ends the walk. A module owns pc when one of
// its loaded segments covers it, the end address excluded. The main executable is listed with an
// empty name, which the caller replaces with SelfExe().
int FindModule(dl_phdr_info* info, size_t, void* data) {
  auto* ctx = static_cast<FindContext*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (ctx->pc >= start && ctx->pc < start + ph.p_memsz) {
      ctx->out->path = info->dlpi_name ? info->dlpi_name : "";
      ctx->out->base = info->dlpi_addr;
      ctx->found = true;
      return 1;
    }
  }
  return 0;
}

// readlink adds no terminating NUL, so the string is built from the returned length. On failure
// the result is empty and the main executable's frames keep their dladdr names.
std::string SelfExe() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The demangler allocates with malloc, hence std::free. A name that is not mangled, such as
// "main", gives a nonzero status and comes back unchanged.
std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// Runs addr2line on one module for the given offsets; one (function,
// "file:line") pair of lines per offset, or empty on any failure.
std::vector<std::string> RunAddr2Line(const std::string& module, const std::vector<std::uintptr_t>& offsets) {
  if (::access(kAddr2Line, X_OK) != 0) return {};
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the helper; the dup2 copy on its standard output
  // does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  std::vector<std::string> args = {"addr2line", "-C", "-f", "-e", module};
  for (auto off : offsets) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(off));
    args.emplace_back(buf);
  }
  // These pointers refer into the strings of args, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, kAddr2Line, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return {};
  }
  std::string out;
  char buf[4096];
  // End of file arrives only when every write end is closed, which is why the parent closed its
  // own first. Reading comes before waitpid because a child blocked on a full pipe would never
  // exit.
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // Reaps the child so no zombie stays behind. Its exit status is not examined; the line count
  // below decides.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t nl = out.find('\n', pos);
    if (nl == std::string::npos) nl = out.size();
    lines.push_back(out.substr(pos, nl - pos));
    pos = nl + 1;
  }
  // Answers are matched by position, so 3 offsets need exactly 6 lines; with another count no line
  // could be assigned reliably.
  if (lines.size() != offsets.size() * 2) return {};
  return lines;
}

void ParseLocation(const std::string& text, StackFrame& frame) {
  // "file:line" or "file:line (discriminator N)"; "??:0" / "??:?" when unknown.
  std::string loc = text.substr(0, text.find(" ("));
  std::size_t colon = loc.rfind(':');
  if (colon == std::string::npos) return;
  std::string file = loc.substr(0, colon);
  if (file != "??") frame.file = file;
  frame.line = std::atoi(loc.c_str() + colon + 1);
}

}  // namespace

std::vector<StackFrame> CaptureStackFrames(int skipFrames) {
  void* pcs[128];
  int n = ::backtrace(pcs, 128);
  // Entry 0 is this function itself, so the caller is entry 1. A negative skipFrames counts as 0.
  int first = 1 + (skipFrames > 0 ? skipFrames : 0);
  std::vector<StackFrame> frames;
  if (first >= n) return frames;

  // Which module each return address lies in, and the address addr2line
  // wants: the call site (one before the return address) relative to the
  // module's load base (0 for a fixed-address executable).
  std::map<std::string, std::vector<std::pair<std::size_t, std::uintptr_t>>> byModule;
  const std::string self = SelfExe();
  for (int i = first; i < n; ++i) {
    // When a call is the last instruction of a function, its return address already lies in
    // whatever follows; stepping back keeps the lookup inside the caller.
    auto pc = reinterpret_cast<std::uintptr_t>(pcs[i]) - 1;
    StackFrame frame;
    frame.function = "??";
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(pc), &info) && info.dli_sname) frame.function = Demangle(info.dli_sname);
    Module module;
    FindContext ctx{pc, &module, false};
    ::dl_iterate_phdr(&FindModule, &ctx);
    if (ctx.found) {
      if (module.path.empty()) module.path = self;
      frame.file = module.path;
      // Only absolute paths name a file addr2line can open; the kernel's linux-vdso, for example,
      // has none. The stored frames.size() is the index this frame receives when pushed below.
      if (!module.path.empty() && module.path[0] == '/')
        byModule[module.path].emplace_back(frames.size(), pc - module.base);
    }
    frames.push_back(std::move(frame));
  }

  for (const auto& [path, entries] : byModule) {
    std::vector<std::uintptr_t> offsets;
    for (const auto& e : entries) offsets.push_back(e.second);
    std::vector<std::string> lines = RunAddr2Line(path, offsets);
    if (lines.empty()) continue;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      StackFrame& frame = frames[entries[k].first];
      if (lines[2 * k] != "??") frame.function = lines[2 * k];
      ParseLocation(lines[2 * k + 1], frame);
    }
  }
  return frames;
}

// Works in two scans: the first cuts off the parameters, the second finds the split. "void
// N::f<int>(int)" is cut to "void N::f<int>", the space moves start to "N", and the result is "N"
// and "f<int>".
FunctionName SplitFunctionName(std::string_view sig) {
  // Keeps the "<" of "operator<" from opening a bracket and the space of "operator bool" from
  // ending a return type.
  auto afterOperator = [&](std::size_t i) { return i >= 8 && sig.substr(i - 8, 8) == "operator"; };
  // The name ends at the parameter list: the first "(" outside template
  // arguments and braces that is neither "(anonymous namespace)" nor the
  // "()" of "operator()".
  int depth = 0;
  std::size_t end = sig.size();
  for (std::size_t i = 0; i < sig.size() && end == sig.size(); ++i) {
    char c = sig[i];
    if ((c == '<' || c == '{') && !afterOperator(i)) {
      ++depth;
    } else if ((c == '>' || c == '}') && depth > 0 && !afterOperator(i)) {
      --depth;
    } else if (c == '(' && depth == 0) {
      if (sig.substr(i).starts_with("(anonymous namespace)")) {
        // The text is 21 characters long; this lands on its ")" and the loop's increment steps
        // past it.
        i += 20;
      } else if (afterOperator(i) && sig.substr(i).starts_with("()")) {
        ++i;
      } else {
        end = i;
      }
    }
  }
  std::string_view name = sig.substr(0, end);
  // Outside brackets, the last "::" splits type and method; a space ends a
  // return type written in front (template functions).
  depth = 0;
  std::size_t start = 0, split = std::string_view::npos;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // Round brackets count here, so the space inside "(anonymous namespace)" is not taken for the
    // end of a return type.
    if (c == '<' || c == '{' || c == '(') {
      if (!afterOperator(i)) ++depth;
    } else if (c == '>' || c == '}' || c == ')') {
      if (depth > 0 && !afterOperator(i)) --depth;
    } else if (depth == 0 && c == ' ' && !afterOperator(i)) {
      start = i + 1;
      // Forgets a "::" seen in the return type, such as the one in "std::string f<int>".
      split = std::string_view::npos;
    } else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') {
      split = i;
      ++i;
    }
  }
  if (split == std::string_view::npos) return {std::string(), std::string(name.substr(start))};
  return {std::string(name.substr(start, split - start)), std::string(name.substr(split + 2))};
}

std::string FormatStackFrame(const StackFrame& frame) {
  FunctionName fn = SplitFunctionName(frame.function);
  std::string text = fn.declaringType.empty() ? fn.method : fn.declaringType + "." + fn.method;
  text += "() (at ";
  text += frame.file.empty() ? std::string("??") : frame.file;
  text += ':';
  text += std::to_string(frame.line);
  text += ')';
  return text;
}

}  // namespace hybrid
