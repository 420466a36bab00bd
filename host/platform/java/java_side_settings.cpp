/*
 * Reads the "java" object of a settings document into a JavaSideSettings. LoadJavaSideSettingsFile
 * gets the parsed document and its base folder from ReadSettingsDocument and passes both to
 * JavaSideSettingsFromJson. That function checks the keys one by one against a working copy and
 * moves the copy into the caller's struct only after the last check. Each refusal goes through
 * Fail, so the caller gets a single message about the first bad value met.
 */
#include "host/platform/java/java_side_settings.h"

#include "host/platform/app_settings.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

namespace host {

namespace fs = std::filesystem;

namespace {

// Returns false so that a check can report and leave in one statement; without an error pointer
// the text is dropped.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace

std::vector<std::string> JavaSideSettings::DefaultUrlOpener() {
#if defined(__APPLE__)
  return {"open"};
#else
  return {"xdg-open"};
#endif
}

bool JavaSideSettingsFromJson(const nlohmann::json& document, const std::string& baseDir, JavaSideSettings& out,
                              std::string* error) {
  if (!document.is_object()) return Fail(error, "the settings are not a JSON object");
  auto it = document.find("java");
  if (it == document.end()) return true;
  const nlohmann::json& java = *it;
  if (!java.is_object()) return Fail(error, "\"java\" is not an object");

  // Absent keys keep what the caller's struct already held, and a return before the final move
  // leaves that struct untouched.
  JavaSideSettings parsed = out;
  auto key = [](const char* k) { return std::string("java.") + k; };
  // `to` is generic because it binds to plain strings and to optional ones. A present key fills
  // the optional even when its text is empty; an absent key counts as success.
  auto text = [&](const char* k, auto& to) {
    auto v = java.find(k);
    if (v == java.end()) return true;
    if (!v->is_string()) return Fail(error, key(k) + " must be a string");
    to = v->template get<std::string>();
    return true;
  };
  // The vector is built aside and moved over once complete. Only the first element must have text;
  // later arguments may be empty strings.
  auto program = [&](const char* k, std::vector<std::string>& to) {
    auto v = java.find(k);
    if (v == java.end()) return true;
    if (!v->is_array() || v->empty()) return Fail(error, key(k) + " must be a non-empty array of strings");
    std::vector<std::string> argv;
    for (const auto& a : *v) {
      if (!a.is_string()) return Fail(error, key(k) + " must be a non-empty array of strings");
      argv.push_back(a.get<std::string>());
    }
    if (argv.front().empty()) return Fail(error, key(k) + " names no program");
    to = std::move(argv);
    return true;
  };

  if (!text("playerClass", parsed.playerClass) || !text("activityClass", parsed.activityClass) ||
      !text("packageName", parsed.packageName) ||
      !text("toolsClass", parsed.toolsClass) || !text("eventsFile", parsed.eventsFile) ||
      !text("externalStorageState", parsed.externalStorageState) || !program("urlOpener", parsed.urlOpener) ||
      !program("installer", parsed.installer))
    return false;
  if (parsed.playerClass.empty()) return Fail(error, key("playerClass") + " must not be empty");
  if (parsed.activityClass.empty()) return Fail(error, key("activityClass") + " must not be empty");
  // The name is later joined to the cache folder. "logs/a.txt" is refused for its parent "logs";
  // "." and ".." have no parent path and need tests of their own.
  if (parsed.eventsFile.empty() || fs::path(parsed.eventsFile).has_parent_path() || parsed.eventsFile == "." ||
      parsed.eventsFile == "..")
    return Fail(error, key("eventsFile") + " must be a plain file name");

  // The value is compared as a long long before it is narrowed, so 2147483648 is refused. 3.0 is a
  // float to the JSON library and is refused too.
  if (auto v = java.find("initResult"); v != java.end()) {
    if (!v->is_number_integer() || v->get<long long>() > std::numeric_limits<int>::max() ||
        v->get<long long>() < std::numeric_limits<int>::min())
      return Fail(error, key("initResult") + " must be an integer");
    parsed.initResult = static_cast<int>(v->get<long long>());
  }
  if (auto v = java.find("openUrls"); v != java.end()) {
    if (!v->is_boolean()) return Fail(error, key("openUrls") + " must be true or false");
    parsed.openUrls = v->get<bool>();
  }
  if (auto v = java.find("externalStorageDirectory"); v != java.end()) {
    if (!v->is_string() || v->get<std::string>().empty())
      return Fail(error, key("externalStorageDirectory") + " must be a folder");
    // A relative folder hangs off the settings file's folder: base "/opt/app/data" with "../sd"
    // gives "/opt/app/sd". An absolute one is not normalized.
    fs::path p(v->get<std::string>());
    parsed.externalStorageDirectory =
        p.is_relative() ? (fs::path(baseDir) / p).lexically_normal().generic_string() : p.generic_string();
  }
  out = std::move(parsed);
  return true;
}

bool LoadJavaSideSettingsFile(const std::string& path, JavaSideSettings& out, std::string* error) {
  nlohmann::json document;
  std::string base;
  if (!ReadSettingsDocument(path, document, base, error)) return false;
  // Collected apart from `error` so that the file's path can be put in front of it.
  std::string why;
  if (!JavaSideSettingsFromJson(document, base, out, &why)) return Fail(error, path + ": " + why);
  return true;
}

}  // namespace host
