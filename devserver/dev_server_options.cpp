/*
 * Overlays a JSON settings file on options the caller already holds and returns the merged copy. A
 * key that is absent leaves the caller's value as it was, and unknown keys are ignored. Unreadable
 * files, malformed JSON, wrongly typed members and bad fault texts all surface as a
 * std::runtime_error that names the file.
 */
#include "devserver/dev_server_options.h"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace devserver {
namespace {

[[noreturn]] void Bad(const std::filesystem::path& file, const std::string& what) {
  throw std::runtime_error("settings " + file.string() + ": " + what);
}

}  // namespace

// The member `key` of `object` as a T; a value of another type is reported
// by its name and the type wanted.
template <typename T>
T Member(const std::filesystem::path& file, const nlohmann::json& object, const std::string& key, const char* wanted) {
  try {
    return object.at(key).get<T>();
  } catch (const nlohmann::json::exception&) {
    Bad(file, "\"" + key + "\" must be " + wanted);
  }
}

DevServerOptions LoadDevServerSettings(const std::filesystem::path& file, DevServerOptions options) {
  std::ifstream in(file, std::ios::binary);
  if (!in) Bad(file, "cannot be read");
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(in);
  } catch (const nlohmann::json::parse_error& e) {
    // This handler must precede the general one, since parse_error derives from exception and only
    // it carries the byte position.
    Bad(file, "not JSON (the error is at byte " + std::to_string(e.byte) + ")");
  } catch (const nlohmann::json::exception&) {
    Bad(file, "not JSON");
  }
  if (!j.is_object()) Bad(file, "not a JSON object");
  // Relative folders in the file count from the file's own folder, not the working directory:
  // "tree" in /srv/dev/settings.json becomes /srv/dev/tree. An absolute value replaces the base
  // entirely.
  const std::filesystem::path base = std::filesystem::absolute(file).parent_path();
  try {
    if (j.contains("root")) options.root = base / Member<std::string>(file, j, "root", "a folder name");
    if (j.contains("port")) {
      options.port = Member<int>(file, j, "port", "a port number");
      // 0 is allowed and makes Start() bind any free port.
      if (options.port < 0 || options.port > 65535) Bad(file, "\"port\" must be 0 to 65535");
    }
    if (j.contains("requestLog"))
      options.requestLogFile = base / Member<std::string>(file, j, "requestLog", "a file name");
    // Zero or less is accepted; Start() then serves one request per connection.
    if (j.contains("keepAliveSeconds"))
      options.keepAliveSeconds = Member<int>(file, j, "keepAliveSeconds", "a whole number of seconds");
    if (j.contains("threads")) {
      options.threads = Member<int>(file, j, "threads", "a whole number");
      if (options.threads < 1) Bad(file, "\"threads\" must be at least 1");
    }
    if (j.contains("addressService")) {
      const auto& a = j.at("addressService");
      if (!a.is_object()) Bad(file, "\"addressService\" must be an object");
      if (a.contains("sharedConstant"))
        options.addressService.sharedConstant = Member<std::string>(file, a, "sharedConstant", "a text");
      if (a.contains("updateBase"))
        options.addressService.updateBase = Member<std::string>(file, a, "updateBase", "a text");
      if (a.contains("noticeBase"))
        options.addressService.noticeBase = Member<std::string>(file, a, "noticeBase", "a text");
      if (a.contains("packages"))
        options.addressService.packages =
            Member<std::vector<std::string>>(file, a, "packages", "a list of package names");
    }
    if (j.contains("faults")) {
      // Faults are appended after those already in the options, whereas a "packages" list replaces
      // the earlier one.
      for (const auto& text : Member<std::vector<std::string>>(file, j, "faults", "a list of fault switches"))
        options.faults.push_back(FaultRule::Parse(text));
    }
  } catch (const std::invalid_argument& e) {
    Bad(file, e.what());
  }
  return options;
}

}  // namespace devserver
