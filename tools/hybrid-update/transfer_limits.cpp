/*
 * Fills the waiting limits from the settings file and computes the growing pause between attempts.
 * The file is loaded into DeploymentSettings first, and the transferLimits section is then read
 * back from there. An absent key leaves its field in out as the caller had it.
 */
#include "transfer_limits.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "hybrid/foundation/settings/deployment_settings.h"

namespace hybrid_update {

double TransferLimits::PauseBefore(int attempt) const {
  // With the defaults 1 and 30, attempt 2 waits 1 s, attempt 4 waits 4 s, and attempt 7 reaches
  // 32, which is cut to 30. Ending the loop at the maximum keeps a high attempt number from
  // doubling the pause without bound.
  double pause = retryPauseSeconds;
  for (int i = 2; i < attempt && pause < retryPauseMaxSeconds; ++i) pause *= 2;
  return std::min(pause, retryPauseMaxSeconds);
}

bool LoadTransferLimits(const std::string& settingsFile, TransferLimits& out, std::string& error) {
  if (settingsFile.empty()) {
    // The layer's defaults, not whatever settings file lies around.
    hybrid::DeploymentSettings::Load(nlohmann::json::object());
    return true;
  }
  std::string why;
  if (!hybrid::DeploymentSettings::LoadFile(settingsFile, &why)) {
    error = "settings " + settingsFile + ": " + why;
    return false;
  }
  const nlohmann::json limits = hybrid::DeploymentSettings::Section("transferLimits");
  if (limits.is_null()) return true;
  if (!limits.is_object()) {
    error = "settings " + settingsFile + ": \"transferLimits\" must be an object";
    return false;
  }
  struct Key {
    const char* name;
    double* value;
    bool zeroAllowed;
  };
  const Key keys[] = {{"connectSeconds", &out.connectSeconds, false},
                      {"firstByteSeconds", &out.firstByteSeconds, false},
                      {"stallSeconds", &out.stallSeconds, false},
                      {"retryPauseSeconds", &out.retryPauseSeconds, true},
                      {"retryPauseMaxSeconds", &out.retryPauseMaxSeconds, true}};
  for (const Key& key : keys) {
    const auto it = limits.find(key.name);
    if (it == limits.end()) continue;
    // The type test must come first, because get<double> throws on a string or an object. Values
    // are stored key by key, so after a failure out may already hold earlier ones.
    if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0 ||
        (!key.zeroAllowed && it->get<double>() == 0)) {
      error = "settings " + settingsFile + ": \"transferLimits\"." + key.name + " must be a number of seconds" +
              (key.zeroAllowed ? " (0 or more)" : " above 0");
      return false;
    }
    *key.value = it->get<double>();
  }
  return true;
}

}  // namespace hybrid_update
