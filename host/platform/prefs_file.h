// The text of the preference store's file (host/platform/prefs.h):
//   {"format": 1, "values": {"key": {"int": 5}, "f": {"float": 0.5},
//                            "s": {"string": "text"}}}
// Non-finite floats are the strings "NaN", "Infinity" and "-Infinity". A
// value that does not read as one of the three kinds (another kind, a
// number out of its kind's range, more than one member) is skipped. Pure
// functions; any thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace host::prefs_file {

using Value = std::variant<int, float, std::string>;
using Values = std::map<std::string, Value, std::less<>>;

struct Content {
  Values values;
  int skipped = 0;  // entries that did not read as a value
};

// The values of a file's text; nullopt when the text is not a preference
// file (not JSON, another format number, no "values" object).
std::optional<Content> Read(std::string_view text);

// The file's text for `values`. Text that is not valid UTF-8 is written with
// replacement characters rather than failing.
std::string Write(const Values& values);

}  // namespace host::prefs_file
