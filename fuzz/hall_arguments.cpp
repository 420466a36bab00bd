// The game hall starts the game with its arguments: the input is the command
// line, one argument a line. Reading it never crashes, and what it gives
// agrees with a plain reading of the rules: the last "port" argument gives
// the port (a TCP port or 0 with the reason), the last "id=", "key=" and
// "pfkey=" arguments give the texts with the marker taken out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hybrid/channel/hall/hall_arguments.h"

namespace {

std::string Without(std::string_view text, std::string_view marker) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, marker.size()) == marker) {
      i += marker.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (std::size_t pos = 0; pos <= text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    args.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  hybrid::HallLaunchValues values;
  values.Openid = "before";
  hybrid::ApplyHallArguments(args, values);

  hybrid::HallLaunchValues expected;
  expected.Openid = "before";
  for (const std::string& arg : args) {
    if (arg.find("port") != std::string::npos) {
      std::string digits;
      for (char c : arg)
        if (c >= '0' && c <= '9') digits += c;
      const std::size_t first = digits.find_first_not_of('0');
      const std::string_view significant =
          first == std::string::npos ? std::string_view("0") : std::string_view(digits).substr(first);
      expected.Port = 0;
      if (digits.empty()) {
        expected.portProblem = hybrid::HallPortProblem::NoDigits;
      } else if (significant.size() > 5 || std::stoi(std::string(significant)) > 65535) {
        expected.portProblem = hybrid::HallPortProblem::OutOfRange;
      } else {
        expected.Port = std::stoi(std::string(significant));
        expected.portProblem = hybrid::HallPortProblem::None;
      }
    }
    if (arg.find("id=") != std::string::npos) expected.Openid = Without(arg, "id=");
    if (arg.find("pfkey=") != std::string::npos)
      expected.Pfkey = Without(arg, "pfkey=");
    else if (arg.find("key=") != std::string::npos)
      expected.Key = Without(arg, "key=");
  }
  if (values.Port != expected.Port || values.portProblem != expected.portProblem) __builtin_trap();
  if (values.Openid != expected.Openid || values.Key != expected.Key || values.Pfkey != expected.Pfkey)
    __builtin_trap();
  return 0;
}
