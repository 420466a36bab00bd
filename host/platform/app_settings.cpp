/*
 * Turns command-line flags and a JSON settings file into one AppSettings. ResolveAppSettings
 * drives the rest: it parses the arguments first, because they can name the file, then loads the
 * file over the caller's values and merges the arguments on top. Both parsers fill a copy of the
 * output and move it back only once everything has been accepted, so a failed call leaves the
 * caller's settings as they were. Errors travel as a false return plus a text in the optional
 * error string.
 */
#include "host/platform/app_settings.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

namespace host {

namespace fs = std::filesystem;

namespace {

// Returns false so that a caller can report and leave in one statement; with a null error the text
// is dropped.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// The whole text must be consumed: "12" gives 12, while "12px", "+5", " 7", an empty text and a
// number beyond int give nullopt.
std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Spellings are case-sensitive. ParseAppArgs also relies on nullopt to tell that the argument
// after a switch is not its value.
std::optional<bool> ParseBool(std::string_view text) {
  if (text == "true" || text == "1" || text == "yes" || text == "on") return true;
  if (text == "false" || text == "0" || text == "no" || text == "off") return false;
  return std::nullopt;
}

// An unset source leaves the target alone, so a merge can replace a value but cannot clear one.
template <class T>
void Take(std::optional<T>& to, const std::optional<T>& from) {
  if (from) to = from;
}

}  // namespace

// Lists the fields by hand: a new AppSettings field must be added here too, or its command-line
// value is lost in ResolveAppSettings.
void AppSettings::MergeFrom(const AppSettings& o) {
  Take(dataPath, o.dataPath);
  Take(streamingAssetsPath, o.streamingAssetsPath);
  Take(persistentDataPath, o.persistentDataPath);
  Take(temporaryCachePath, o.temporaryCachePath);
  Take(settingsFile, o.settingsFile);
  Take(platform, o.platform);
  Take(language, o.language);
  Take(deviceModel, o.deviceModel);
  Take(operatingSystem, o.operatingSystem);
  Take(screenWidth, o.screenWidth);
  Take(screenHeight, o.screenHeight);
  Take(developmentBuild, o.developmentBuild);
  Take(identifier, o.identifier);
  Take(version, o.version);
  Take(internetReachability, o.internetReachability);
  Take(sleepTimeout, o.sleepTimeout);
  Take(maxImageSize, o.maxImageSize);
  Take(bufferedDownloadLimitMiB, o.bufferedDownloadLimitMiB);
}

bool ParseAppArgs(int argc, const char* const* argv, AppSettings& out, std::string* error) {
  enum class Kind { Text, Folder, Platform, Language, Positive, Int, Bool, Reachability };
  // The target is untyped; kind decides which std::optional the switch below casts it to, so the
  // two must agree in every row of the table.
  struct Flag {
    const char* name;
    Kind kind;
    void* target;
  };
  AppSettings parsed = out;
  const Flag flags[] = {
      {"--data", Kind::Folder, &parsed.dataPath},
      {"--packaged", Kind::Folder, &parsed.streamingAssetsPath},
      {"--persistent", Kind::Folder, &parsed.persistentDataPath},
      {"--cache", Kind::Folder, &parsed.temporaryCachePath},
      {"--settings", Kind::Folder, &parsed.settingsFile},
      {"--platform", Kind::Platform, &parsed.platform},
      {"--language", Kind::Language, &parsed.language},
      {"--device-model", Kind::Text, &parsed.deviceModel},
      {"--operating-system", Kind::Text, &parsed.operatingSystem},
      {"--screen-width", Kind::Positive, &parsed.screenWidth},
      {"--screen-height", Kind::Positive, &parsed.screenHeight},
      {"--development-build", Kind::Bool, &parsed.developmentBuild},
      {"--identifier", Kind::Text, &parsed.identifier},
      {"--app-version", Kind::Text, &parsed.version},
      {"--reachability", Kind::Reachability, &parsed.internetReachability},
      {"--sleep-timeout", Kind::Int, &parsed.sleepTimeout},
      {"--max-image-size", Kind::Positive, &parsed.maxImageSize},
      {"--buffered-download-limit-mib", Kind::Positive, &parsed.bufferedDownloadLimitMiB},
  };

  // Starts after the program name. A repeated flag overwrites its earlier value, so the last one
  // wins.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    std::string_view name = arg;
    std::optional<std::string_view> inlineValue;
    // Splits at the first "=", so "--identifier=a=b" yields the value "a=b". An empty inline value
    // still counts as given: "--device-model=" stores an empty text.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    const Flag* flag = nullptr;
    for (const auto& f : flags)
      if (name == f.name) flag = &f;
    if (!flag) continue;  // the player's own argument

    std::string_view value;
    // A switch takes the next argument only if that reads as a boolean: "--development-build off"
    // uses up "off", whereas "--development-build --data x" means true and leaves "--data" for the
    // next round.
    if (inlineValue) {
      value = *inlineValue;
    } else if (flag->kind == Kind::Bool && (i + 1 >= argc || !ParseBool(argv[i + 1] ? argv[i + 1] : ""))) {
      value = "true";  // a bare switch
    } else if (i + 1 < argc && argv[i + 1]) {
      // The increment uses up the value, so the loop does not examine it as a flag.
      value = argv[++i];
    } else {
      return Fail(error, std::string(flag->name) + " needs a value");
    }

    auto bad = [&](const char* expected) {
      return Fail(error, std::string(flag->name) + ": \"" + std::string(value) + "\" is not " + expected);
    };
    switch (flag->kind) {
      case Kind::Text:
        *static_cast<std::optional<std::string>*>(flag->target) = std::string(value);
        break;
      case Kind::Folder:
        if (value.empty()) return bad("a folder");
        *static_cast<std::optional<std::string>*>(flag->target) = std::string(value);
        break;
      case Kind::Platform: {
        auto p = ParseRuntimePlatform(value);
        if (!p) return bad("a platform name");
        *static_cast<std::optional<RuntimePlatform>*>(flag->target) = p;
        break;
      }
      case Kind::Language: {
        auto l = ParseSystemLanguage(value);
        if (!l) return bad("a language name");
        *static_cast<std::optional<SystemLanguage>*>(flag->target) = l;
        break;
      }
      // Both kinds share the parser and the target type; Positive also refuses 0 and below. The
      // sleep time-out is a plain Int because its special values are -1 and -2.
      case Kind::Positive:
      case Kind::Int: {
        auto n = ParseInt(value);
        if (!n || (flag->kind == Kind::Positive && *n <= 0))
          return bad(flag->kind == Kind::Positive ? "a positive integer" : "an integer");
        *static_cast<std::optional<int>*>(flag->target) = n;
        break;
      }
      case Kind::Bool: {
        auto b = ParseBool(value);
        if (!b) return bad("true or false");
        *static_cast<std::optional<bool>*>(flag->target) = b;
        break;
      }
      case Kind::Reachability: {
        auto r = ParseNetworkReachability(value);
        if (!r) return bad("a reachability name");
        *static_cast<std::optional<NetworkReachability>*>(flag->target) = r;
        break;
      }
    }
  }
  out = std::move(parsed);
  return true;
}

// Each helper below returns true for a missing key and leaves its target alone, so only a present
// but invalid value stops the reading. Keys that are not looked up are ignored.
bool AppSettingsFromJson(const nlohmann::json& document, const std::string& baseDir, AppSettings& out,
                         std::string* error) {
  if (!document.is_object()) return Fail(error, "the settings are not a JSON object");
  auto it = document.find("application");
  if (it == document.end()) return true;
  const nlohmann::json& app = *it;
  if (!app.is_object()) return Fail(error, "\"application\" is not an object");

  AppSettings parsed = out;
  auto text = [&](const char* key, std::optional<std::string>& to) {
    auto v = app.find(key);
    if (v == app.end()) return true;
    if (!v->is_string()) return Fail(error, std::string("application.") + key + " must be a string");
    to = v->get<std::string>();
    return true;
  };
  // Reads into a local first, so a rejected text does not reach the target. With baseDir
  // "/srv/app", "../cache" becomes "/srv/cache"; an absolute path is kept exactly as written.
  auto folder = [&](const char* key, std::optional<std::string>& to) {
    std::optional<std::string> value;
    if (!text(key, value)) return false;
    if (!value) return true;
    if (value->empty()) return Fail(error, std::string("application.") + key + " must not be empty");
    fs::path p(*value);
    to = p.is_relative() ? (fs::path(baseDir) / p).lexically_normal().generic_string() : *value;
    return true;
  };
  auto integer = [&](const char* key, std::optional<int>& to, bool positive) {
    auto v = app.find(key);
    if (v == app.end()) return true;
    // The range is checked in long long before narrowing, so 3000000000 is refused instead of
    // wrapping. A number written as 1.0 is a float to the JSON library and is refused as well.
    if (!v->is_number_integer() || v->get<long long>() > std::numeric_limits<int>::max() ||
        v->get<long long>() < (positive ? 1 : std::numeric_limits<int>::min()))
      return Fail(error, std::string("application.") + key +
                             (positive ? " must be a positive integer" : " must be an integer"));
    to = static_cast<int>(v->get<long long>());
    return true;
  };
  // E is deduced from the target, and parse must return an optional of that same enum.
  auto named = [&]<class E>(const char* key, std::optional<E>& to, auto parse) {
    std::optional<std::string> name;
    if (!text(key, name)) return false;
    if (!name) return true;
    auto e = parse(*name);
    if (!e) return Fail(error, std::string("application.") + key + ": unknown name \"" + *name + "\"");
    to = e;
    return true;
  };

  // Evaluation stops at the first failure, so the error names the first bad key in this order.
  if (!folder("packaged", parsed.streamingAssetsPath) || !folder("persistent", parsed.persistentDataPath) ||
      !folder("cache", parsed.temporaryCachePath) ||
      !named("platform", parsed.platform, ParseRuntimePlatform) ||
      !named("language", parsed.language, ParseSystemLanguage) || !text("deviceModel", parsed.deviceModel) ||
      !text("operatingSystem", parsed.operatingSystem) || !integer("screenWidth", parsed.screenWidth, true) ||
      !integer("screenHeight", parsed.screenHeight, true) || !text("identifier", parsed.identifier) ||
      !text("version", parsed.version) ||
      !named("internetReachability", parsed.internetReachability, ParseNetworkReachability) ||
      !integer("sleepTimeout", parsed.sleepTimeout, false) || !integer("maxImageSize", parsed.maxImageSize, true) ||
      !integer("bufferedDownloadLimitMiB", parsed.bufferedDownloadLimitMiB, true))
    return false;
  // Stricter than the flag: the number 1 or the text "yes" is refused here.
  if (auto v = app.find("developmentBuild"); v != app.end()) {
    if (!v->is_boolean()) return Fail(error, "application.developmentBuild must be true or false");
    parsed.developmentBuild = v->get<bool>();
  }
  out = std::move(parsed);
  return true;
}

bool ReadSettingsDocument(const std::string& path, nlohmann::json& document, std::string& baseDir,
                          std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot read the settings file \"" + path + "\"");
  std::stringstream buffer;
  buffer << in.rdbuf();
  // With exceptions off, a syntax error or an empty file gives a discarded value instead of
  // throwing.
  document = nlohmann::json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return Fail(error, "the settings file \"" + path + "\" is not valid JSON");
  // Made absolute before the parent is taken, because a bare "settings.json" has an empty parent
  // path.
  baseDir = fs::absolute(fs::path(path)).parent_path().generic_string();
  return true;
}

bool LoadAppSettingsFile(const std::string& path, AppSettings& out, std::string* error) {
  nlohmann::json document;
  std::string base;
  if (!ReadSettingsDocument(path, document, base, error)) return false;
  // Collected separately so the file's path can be put in front; messages from
  // ReadSettingsDocument already contain it.
  std::string why;
  if (!AppSettingsFromJson(document, base, out, &why)) return Fail(error, path + ": " + why);
  return true;
}

bool ResolveAppSettings(int argc, const char* const* argv, AppSettings& out, std::string* error) {
  // Kept apart from the other values so that it can be applied last, although it has to be parsed
  // first.
  AppSettings cli;
  if (!ParseAppArgs(argc, argv, cli, error)) return false;
  std::string data = cli.dataPath.value_or("data");
  std::string file = cli.settingsFile.value_or((fs::path(data) / "settings.json").string());
  AppSettings merged = out;
  std::error_code ec;
  // A file named by flag must be readable, while the default one may be absent. The error_code
  // overload keeps exists from throwing.
  if (cli.settingsFile || fs::exists(file, ec)) {
    if (!LoadAppSettingsFile(file, merged, error)) return false;
  }
  merged.MergeFrom(cli);
  out = std::move(merged);
  return true;
}

}  // namespace host
