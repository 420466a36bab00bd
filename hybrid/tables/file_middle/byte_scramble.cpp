/*
 * Supplies the deployment's constant to the two-argument overload, fetching it on each call.
 */
#include "hybrid/tables/file_middle/byte_scramble.h"

#include "hybrid/foundation/settings/deployment_settings.h"

namespace hybrid {

void ShiftBytes(std::span<std::uint8_t> bytes) { ShiftBytes(bytes, DeploymentSettings::ScrambleConstant()); }

}  // namespace hybrid
