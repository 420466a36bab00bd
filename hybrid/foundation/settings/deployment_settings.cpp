/*
 * Holds one process-wide set of deployment values behind a mutex and fills it from JSON. File text
 * goes through ReadDocument and then Parse, which validates into a temporary Values before
 * anything shared changes. The getters lock, call Current to trigger the one-time load, and hand
 * back copies, so no reference into the state outlives the lock. Load and Set mark the state as
 * loaded, which keeps the lazy file read from overwriting what they stored.
 */
#include "hybrid/foundation/settings/deployment_settings.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "host/platform/application.h"
#include "host/platform/log.h"
#include "hybrid/foundation/text_utf16.h"

namespace hybrid {

namespace {

struct Values {
  std::uint8_t scrambleConstant = DeploymentSettings::kDefaultScrambleConstant;
  std::string digestSuffix{DeploymentSettings::kDefaultDigestSuffix};
  nlohmann::json section = nlohmann::json::object();
};

struct State {
  std::mutex mutex;
  bool loaded = false;
  Values values;
};

State& state() {
  static State* s = new State;  // never destroyed: usable during process exit
  return *s;
}

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Fills a local Values and moves it into `out` only on success, so a rejected document leaves
// `out` as it was. A document without a deployment object succeeds and yields the defaults.
bool Parse(const nlohmann::json& document, Values& out, std::string* error) {
  Values parsed;
  if (!document.is_object()) return Fail(error, "the settings document is not a JSON object");
  auto it = document.find("deployment");
  if (it == document.end()) {
    out = std::move(parsed);
    return true;
  }
  if (!it->is_object()) return Fail(error, "deployment must be an object");
  parsed.section = *it;
  if (auto v = it->find("scrambleConstant"); v != it->end()) {
    // Checked as a 64-bit number before narrowing: 256 is refused here, while the cast alone would
    // turn it into 0.
    if (!v->is_number_integer() || v->get<std::int64_t>() < 0 || v->get<std::int64_t>() > 255)
      return Fail(error, "deployment.scrambleConstant must be an integer from 0 to 255");
    parsed.scrambleConstant = static_cast<std::uint8_t>(v->get<std::int64_t>());
  }
  if (auto v = it->find("digestSuffix"); v != it->end()) {
    // The type test comes first because get<std::string>() throws on a value that is not a string.
    if (!v->is_string() || Utf16Length(v->get<std::string>()) != 4)
      return Fail(error, "deployment.digestSuffix must be a text of four characters");
    parsed.digestSuffix = v->get<std::string>();
  }
  out = std::move(parsed);
  return true;
}

bool ReadDocument(const std::string& path, nlohmann::json& document, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot read the settings file \"" + path + "\"");
  std::stringstream buffer;
  buffer << in.rdbuf();
  document = nlohmann::json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return Fail(error, "the settings file \"" + path + "\" is not valid JSON");
  return true;
}

// Loads the deployment's own settings file once, on the first read.
const Values& Current(State& s) {
  if (!s.loaded) {
    // Set before the attempt, so a missing or unusable file is tried once rather than on every
    // read. The caller must hold the mutex, also while using the returned reference.
    s.loaded = true;
    std::string data = host::Application::dataPath();
    if (!data.empty()) {
      std::string path = data + "/settings.json";
      std::error_code ec;
      // With an error code passed in, a failed lookup counts as no file instead of throwing.
      if (std::filesystem::exists(path, ec)) {
        nlohmann::json document;
        std::string why;
        Values parsed;
        if (ReadDocument(path, document, &why) && Parse(document, parsed, &why))
          s.values = std::move(parsed);
        else
          host::Debug::LogWarning("deployment settings: " + why + "; defaults used");
      }
    }
  }
  return s.values;
}

}  // namespace

std::uint8_t DeploymentSettings::ScrambleConstant() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return Current(s).scrambleConstant;
}

std::string DeploymentSettings::DigestSuffix() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return Current(s).digestSuffix;
}

nlohmann::json DeploymentSettings::Section(std::string_view key) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  const auto& section = Current(s).section;
  auto it = section.find(std::string(key));
  return it == section.end() ? nlohmann::json() : *it;
}

bool DeploymentSettings::Load(const nlohmann::json& document, std::string* error) {
  // Parsed before the lock is taken; on failure neither the values nor the loaded flag change, so
  // a later first read still looks for the default file.
  Values parsed;
  if (!Parse(document, parsed, error)) return false;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.values = std::move(parsed);
  s.loaded = true;
  return true;
}

bool DeploymentSettings::LoadFile(const std::string& path, std::string* error) {
  nlohmann::json document;
  if (!ReadDocument(path, document, error)) return false;
  return Load(document, error);
}

void DeploymentSettings::Set(std::uint8_t scrambleConstant, std::string digestSuffix) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.values.scrambleConstant = scrambleConstant;
  s.values.digestSuffix = std::move(digestSuffix);
  s.loaded = true;
}

void DeploymentSettings::ResetForTests() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.values = Values{};
  s.loaded = false;
}

}  // namespace hybrid
