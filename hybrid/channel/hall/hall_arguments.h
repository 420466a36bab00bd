// Reading the QQ game hall's start-up arguments.
//
// The hall starts the game with the player's identity and the local port of
// its WebSocket on the command line, one "name=value" argument each. The
// arguments are read in order and a later one overwrites what an earlier one
// gave (values not named keep what they held before):
//   contains "port"                 Port   = the argument with every run of
//                                            non-digits removed, as int32
//   contains "id="                  Openid = the argument with every "id="
//                                            removed ("openid=ABC" -> "openABC")
//   contains "key=", not "pfkey="   Key    = the argument with every "key="
//                                            removed
//   contains "pfkey="               Pfkey  = the argument with every "pfkey="
//                                            removed
// Matching is ordinal and case-sensitive; one argument may match several
// rules. A "port" argument whose digits do not make a usable TCP port (no
// digit at all, or a value outside 1..65535) leaves Port at 0 and records
// why in portProblem; a later usable port argument clears it.
// Pure function; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace hybrid {

enum class HallPortProblem {
  None,        // the last "port" argument (if any) gave a usable port
  NoDigits,    // the last "port" argument held no digit
  OutOfRange,  // the last "port" argument's number is not a TCP port
};

struct HallLaunchValues {
  std::string Openid;
  std::string Key;
  std::string Pfkey;
  std::int32_t Port = 0;
  HallPortProblem portProblem = HallPortProblem::None;
};

// Applies `args` in order over `values`.
void ApplyHallArguments(std::span<const std::string> args, HallLaunchValues& values);

}  // namespace hybrid
