/*
 * Converts preference values to and from JSON text, without touching any file. Read checks the
 * outer shape and passes each entry to ValueFromJson; damage outside the entries rejects the whole
 * text, while a bad entry is only counted as skipped. Write builds the same shape, and the two
 * float helpers must agree on the names for non-finite values.
 */
#include "host/platform/prefs_file.h"

#include <cmath>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

namespace host::prefs_file {

namespace {

// Read accepts exactly this number, so changing it makes files written before unreadable as a
// whole.
constexpr int kFormat = 1;

nlohmann::json FloatToJson(float f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
  // Widening to double is exact, so the same float comes back: 0.1f is written as
  // 0.10000000149011612 and narrows to 0.1f again.
  return static_cast<double>(f);
}

std::optional<float> FloatFromJson(const nlohmann::json& j) {
  if (j.is_number()) {
    // Infinities are stored as names; a number beyond the float range is
    // damage, not a value.
    double d = j.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return std::nullopt;
    return static_cast<float>(d);
  }
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "NaN") return std::numeric_limits<float>::quiet_NaN();
    if (s == "Infinity") return std::numeric_limits<float>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<float>::infinity();
  }
  return std::nullopt;
}

std::optional<Value> ValueFromJson(const nlohmann::json& j) {
  // The single member's name is the type tag, so an entry with two members would be ambiguous and
  // is rejected.
  if (!j.is_object() || j.size() != 1) return std::nullopt;
  const std::string& type = j.begin().key();
  const nlohmann::json& v = j.begin().value();
  if (type == "int") {
    if (!v.is_number_integer()) return std::nullopt;
    // Above the signed range the reader keeps the number unsigned; read as
    // signed it would wrap (18446744073709551615 is -1).
    if (v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<int>::max()))
      return std::nullopt;
    long long n = v.get<long long>();
    // The parser stores non-negative integers as unsigned, so 2147483648 was already turned away
    // above; this check stops -2147483649.
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return std::nullopt;
    return Value(static_cast<int>(n));
  }
  if (type == "float") {
    auto f = FloatFromJson(v);
    if (!f) return std::nullopt;
    return Value(*f);
  }
  if (type == "string") {
    if (!v.is_string()) return std::nullopt;
    return Value(v.get<std::string>());
  }
  return std::nullopt;
}

}  // namespace

std::optional<Content> Read(std::string_view text) {
  // With exceptions off, malformed or empty text gives a discarded value, which is not an object
  // and so ends in nullopt.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  bool valid = doc.is_object();
  auto format = valid ? doc.find("format") : doc.end();
  auto values = valid ? doc.find("values") : doc.end();
  valid = valid && format != doc.end() && *format == kFormat && values != doc.end() && values->is_object();
  if (!valid) return std::nullopt;
  Content content;
  for (const auto& [key, entry] : values->items()) {
    if (auto v = ValueFromJson(entry))
      content.values.emplace(key, std::move(*v));
    else
      ++content.skipped;
  }
  return content;
}

std::string Write(const Values& values) {
  nlohmann::json entries = nlohmann::json::object();
  for (const auto& [key, value] : values) {
    nlohmann::json entry;
    if (auto* i = std::get_if<int>(&value))
      entry["int"] = *i;
    else if (auto* f = std::get_if<float>(&value))
      entry["float"] = FloatToJson(*f);
    else
      entry["string"] = std::get<std::string>(value);
    entries[key] = std::move(entry);
  }
  nlohmann::json doc = {{"format", kFormat}, {"values", std::move(entries)}};
  // The replace handler substitutes U+FFFD for invalid UTF-8 instead of throwing, so one bad
  // string cannot block saving the others, though it reads back altered.
  return doc.dump(1, '\t', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace host::prefs_file
