// Escaping text for a URL query value (Uri.EscapeDataString): the unreserved
// characters A-Z, a-z, 0-9, "-", "_", "." and "~" stay; every other byte of
// the UTF-8 text becomes "%" and two upper-case hexadecimal digits
// ("03/07/2024 14:05:09" -> "03%2F07%2F2024%2014%3A05%3A09"). Ill-formed
// UTF-8 is escaped as U+FFFD. Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace hybrid {

std::string EscapeDataString(std::string_view text);

}  // namespace hybrid
