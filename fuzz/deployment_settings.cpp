// The deployment's settings file (data/settings.json) is read from the
// package at every start: any text must be refused with a reason (leaving
// the values as they were) or give a scramble constant, a digest suffix of
// four characters and sections; the hot-code object among them gives the
// lists of metadata images and modules and the trust, and every list entry
// has a module name. Its "application" object (the player's folders and
// device identity) reads as settings or as a refusal with a reason.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "host/platform/app_settings.h"
#include "host/platform/log.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/foundation/text_utf16.h"
#include "hybrid/startup/hotcode/hybrid_init_split.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::Debug::SetConsoleEnabled(false);
  const auto document = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return 0;
  host::AppSettings app;
  std::string why;
  if (!host::AppSettingsFromJson(document, "/deploy/data", app, &why) && why.empty()) __builtin_trap();
  if (app.screenWidth && *app.screenWidth <= 0) __builtin_trap();  // sizes are positive
  if (app.maxImageSize && *app.maxImageSize <= 0) __builtin_trap();

  hybrid::DeploymentSettings::Set(7, "abcd");
  std::string error;
  if (!hybrid::DeploymentSettings::Load(document, &error)) {
    if (error.empty()) __builtin_trap();  // a refusal says why
    if (hybrid::DeploymentSettings::ScrambleConstant() != 7 || hybrid::DeploymentSettings::DigestSuffix() != "abcd")
      __builtin_trap();  // and changes nothing
    return 0;
  }
  (void)hybrid::DeploymentSettings::ScrambleConstant();
  if (hybrid::Utf16Length(hybrid::DeploymentSettings::DigestSuffix()) != 4) __builtin_trap();
  const nlohmann::json section = hybrid::DeploymentSettings::Section("hotCode");
  const auto settings = hybrid::HybridInitSplit::ReadHotCodeSettings(section);
  if (settings.keyRefused && settings.trust.publicKey) __builtin_trap();
  for (const auto* list : {&settings.metadata, &settings.modules})
    for (const std::string& entry : *list)
      if (hybrid::HybridInitSplit::ModuleNameOf(entry).size() > entry.size()) __builtin_trap();
  // The whole document read as a hot-code object too.
  (void)hybrid::HybridInitSplit::ReadHotCodeSettings(document);
  hybrid::DeploymentSettings::ResetForTests();
  return 0;
}
