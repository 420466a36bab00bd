/*
 * Fills the launch values from the command line by substring tests, with no real split into name
 * and value. Each argument runs through all four rules, and the port rule also records why a
 * number was refused.
 */
#include "hybrid/channel/hall/hall_arguments.h"

#include <limits>
#include <string_view>

#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_search.h"

namespace hybrid {

namespace {

constexpr std::int32_t kLargestPort = std::numeric_limits<std::uint16_t>::max();

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Joins separate digit runs: "port1=80" gives "180".
std::string DigitsOf(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits;
}

void ReadPort(std::string_view arg, HallLaunchValues& values) {
  const std::string digits = DigitsOf(arg);
  // Cleared before any check, so a bad port argument also discards an earlier good one.
  values.Port = 0;
  if (digits.empty()) {
    values.portProblem = HallPortProblem::NoDigits;
    return;
  }
  std::int32_t port = 0;
  // With digits only, parsing can fail just by overflow; 70000 parses but exceeds 65535.
  if (ParseIntegerStatus(digits, port) != ParseStatus::Ok || port > kLargestPort) {
    values.portProblem = HallPortProblem::OutOfRange;
    return;
  }
  // "port=0" reads as 0, which the start treats as a missing port.
  values.Port = port;
  values.portProblem = HallPortProblem::None;
}

}  // namespace

void ApplyHallArguments(std::span<const std::string> args, HallLaunchValues& values) {
  for (const std::string& arg : args) {
    if (Contains(arg, "port")) ReadPort(arg, values);
    if (Contains(arg, "id=")) values.Openid = ReplaceOrdinal(arg, "id=", "");
    // "pfkey=" contains "key=", so without the second test "pfkey=abc" would set Key to "pfabc".
    if (Contains(arg, "key=") && !Contains(arg, "pfkey=")) values.Key = ReplaceOrdinal(arg, "key=", "");
    if (Contains(arg, "pfkey=")) values.Pfkey = ReplaceOrdinal(arg, "pfkey=", "");
  }
}

}  // namespace hybrid
