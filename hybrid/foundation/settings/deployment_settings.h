// Deployment values that every writer and reader of the layer's stored files
// must agree on, read from the "deployment" object of the deployment's
// settings file (data/settings.json):
//
//   {"deployment": {"scrambleConstant": 59, "digestSuffix": "rzxt", ...}}
//
//   scrambleConstant  the one-byte constant of the byte scrambling of stored
//                     files (converted copies, record files, the merged
//                     special-configuration file, the local version file and
//                     the hot-code files); 0..255
//   digestSuffix      the four characters appended to a converted copy's
//                     text before its digest is taken
//
// Other parts of the layer keep their deployment values (addresses, shared
// constants, keys) in the same object and read them with Section().
//
// Until Load/LoadFile/Set is called, the first read loads
// host::Application::dataPath() + "/settings.json" when that file exists
// (a file that cannot be used leaves the defaults and logs a host warning);
// without one the defaults below hold. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hybrid {

class DeploymentSettings {
 public:
  DeploymentSettings() = delete;

  static constexpr std::uint8_t kDefaultScrambleConstant = 59;
  static constexpr std::string_view kDefaultDigestSuffix = "rzxt";

  static std::uint8_t ScrambleConstant();
  static std::string DigestSuffix();

  // The member `key` of the "deployment" object, or null when absent.
  static nlohmann::json Section(std::string_view key);

  // Takes the "deployment" object of a parsed settings document (a missing
  // object means defaults). False with `error` (and nothing changed) when a
  // value has the wrong type or range.
  static bool Load(const nlohmann::json& document, std::string* error = nullptr);
  // Reads and loads a settings file; false with `error` (nothing changed)
  // when it cannot be read or parsed.
  static bool LoadFile(const std::string& path, std::string* error = nullptr);

  // Fixed values (tools and tests).
  static void Set(std::uint8_t scrambleConstant, std::string digestSuffix);

  // Back to "not loaded": the next read looks for the settings file again.
  static void ResetForTests();
};

}  // namespace hybrid
