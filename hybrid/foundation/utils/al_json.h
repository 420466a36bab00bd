// ALCommonUtility's JSON helpers: a value of type T read from a JSON file or
// text, or written to a file, through nlohmann-json (T provides to_json /
// from_json, or is a type the library maps by itself).
//
//   loadObjectFromJsonFile<T>(path)    missing file: logs "Cannot find " + path
//   loadObjectFromJsonString<T>(text)  nothing read: logs "Cannot read data " + text
//   saveObjectToJsonFile<T>(data, path) pretty-printed (two-space indents)
//
// "Nothing read" covers an empty text, the JSON null, text that is not JSON
// and JSON that does not fit T; the file form logs "Cannot read data from " +
// path for it. Files are read by their byte-order mark (UTF-8 without one)
// and written the way the layer writes its text files (UTF-16 little-endian
// with a byte-order mark, replaced atomically); a file that cannot be written
// logs "Cannot write to " + path. Log lines go through TCFC::LOG.
// Any thread (the logging is thread-safe).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hybrid::ALCommonUtility {

namespace detail {
// The file's text; logs "Cannot find " + path and answers nullopt when the
// file is missing.
std::optional<std::string> ReadJsonFileText(const std::string& path);
// Writes `text`; logs "Cannot write to " + path and answers false on failure.
bool WriteJsonFileText(const std::string& path, const std::string& text);
void LogNothingRead(const std::string& line);

// T from JSON text; nullopt for anything that does not give a T.
template <class T>
std::optional<T> ParseJson(std::string_view text) {
  nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || j.is_null()) return std::nullopt;
  try {
    return j.get<T>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}
}  // namespace detail

template <class T>
std::optional<T> loadObjectFromJsonFile(const std::string& path) {
  std::optional<std::string> text = detail::ReadJsonFileText(path);
  if (!text) return std::nullopt;
  std::optional<T> value = detail::ParseJson<T>(*text);
  if (!value) detail::LogNothingRead("Cannot read data from " + path);
  return value;
}

template <class T>
std::optional<T> loadObjectFromJsonString(std::string_view text) {
  std::optional<T> value = detail::ParseJson<T>(text);
  if (!value) detail::LogNothingRead("Cannot read data " + std::string(text));
  return value;
}

// False (after the log line) when the file cannot be written.
template <class T>
bool saveObjectToJsonFile(const T& data, const std::string& path) {
  return detail::WriteJsonFileText(path, nlohmann::json(data).dump(2));
}

}  // namespace hybrid::ALCommonUtility
