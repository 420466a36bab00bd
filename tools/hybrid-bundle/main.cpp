// hybrid-bundle: builds bundles from a folder of source assets the way a
// game team ships them, and lists what a bundle holds.
//
//   hybrid-bundle build --src DIR --out DIR [--settings FILE] [--spec FILE] [--no-filler]
//       every bundle of the build description (or one per top folder), the
//       manifest bundle "AssetBundleManifest" and the version index
//       "versioninfo.ab", each with the 30-byte filler block in front
//       (deployment.bundleFiller of the settings file, else the built-in
//       block); --no-filler for bundles served from a remote root. Prints
//       {"bundles": [{"name", "hash", "dependencies", "assets"}], "written": [...]}.
//   hybrid-bundle build --layout res --src DIR --out DIR [--spec FILE] [--hash]
//       the game code's own layout below the local resource tree DIR: the
//       bundles under "Res" without the filler, named by their relative
//       names (--hash: the file name replaced by its string hash), the
//       manifest bundle "Res/Res" with "Res/Res.manifest", and the relation
//       files "AssetRelation/relation.pb" and
//       "AssetRelation_Android/relation.txt".
//   hybrid-bundle list FILE [--offset N]
//       the bundle's entries, main asset and scenes as JSON (for a manifest
//       bundle also every bundle's dependencies and hash).
//
// Source kinds by extension: .png texture; .txt, .bytes, .json text;
// .prefab.json prefab; .mat.json material; .shader.json shader; .scene.json
// scene; .asset.json data asset; .sprite.json sprite; .spriteatlas.json
// sprite atlas (its sprites become sub-assets). .meta files are ignored,
// other files skipped with a warning. docs/BUNDLE_FORMAT.md has the details.
//
// Exit codes: 0 done, 2 bad usage, 3 a file could not be read or written,
// 4 invalid input (a source asset, the build description, the settings, or
// a file that is no bundle), 130 interrupted.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bundle_builder.h"
#include "host/platform/log.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/managed_assets/config/off_size_fill_util.h"
#include "tools/common/cli_conventions.h"
#include "tools/common/interrupts.h"

namespace {

namespace fs = std::filesystem;
using hybrid_bundle::BuildError;

constexpr const char* kProgram = "hybrid-bundle";
constexpr int kOk = 0;

#ifndef HYBRID_VERSION
#define HYBRID_VERSION "0.1.0"
#endif

constexpr const char* kExitCodes =
    "Exit codes: 0 done, 2 bad usage, 3 a file could not be read or written, 4 invalid input (a source asset, the "
    "build description, the settings, or a file that is no bundle), 130 interrupted.\n";

// The filler block comes from the layer's own definition, so the builder
// writes exactly what the player reads past.
using hybrid::ManagedAssets::OffSizeFillUtil;
static_assert(OffSizeFillUtil::OffSizeFillBytesLength == hybrid_bundle::kFillerLength);

hybrid_bundle::Filler DefaultFiller() { return OffSizeFillUtil::DefaultBlock(); }

hybrid_bundle::Filler FillerFromSettings(const std::string& file) {
  std::string error;
  if (!hybrid::DeploymentSettings::LoadFile(file, &error)) throw BuildError(hybrid_bundle::kExitBadInput, error);
  const nlohmann::json value = hybrid::DeploymentSettings::Section("bundleFiller");
  if (value.is_null()) return DefaultFiller();
  std::optional<hybrid_bundle::Filler> f;
  if (value.is_string()) f = OffSizeFillUtil::ParseBlock(value.get<std::string>());
  if (!f)
    throw BuildError(hybrid_bundle::kExitBadInput,
                     file + ": deployment.bundleFiller must be 30 bytes written as 60 hexadecimal digits");
  return *f;
}

}  // namespace

int main(int argc, char** argv) {
  cli_conventions::WatchInterrupts("hybrid-bundle", [] {
    const std::string temp = hybrid_bundle::CurrentTemporaryFile();
    if (!temp.empty()) ::unlink(temp.c_str());
  });
  CLI::App app{"Bundles for the player: build them from a folder of source assets, list what one holds."};
  app.footer(kExitCodes);
  app.set_version_flag("--version", std::string(kProgram) + " " + HYBRID_VERSION);
  app.require_subcommand(1);

  std::string src, out, settings, description, layout = "mab";
  bool noFiller = false, hashNames = false;
  auto* build = app.add_subcommand("build", "build bundles, the manifest bundle and the version index");
  build->add_option("--src", src, "folder of source assets (required)")->required();
  build->add_option("--out", out, "folder the bundles are written to, made when missing (required)")->required();
  build->add_option("--settings", settings,
                    "deployment settings file whose deployment.bundleFiller (60 hex digits) is the filler block "
                    "(default: the built-in block)");
  build->add_option("--spec", description,
                    "build description, JSON: {\"bundles\": {\"ui.ab\": [\"UI/**\", ...]}, \"version\": \"1.0.0\"} "
                    "(default: one bundle per top folder, named after it in lower case + \".ab\")");
  build->add_flag("--no-filler", noFiller, "write bundles without the filler block, for a remote root (default: off)");
  build->add_option("--layout", layout,
                    "mab: the asset system's bundles; res: the game code's own bundles below \"Res\" with their "
                    "manifest and relation files, no filler (default: mab)")
      ->check(CLI::IsMember({"mab", "res"}));
  build->add_flag("--hash", hashNames, "with --layout res: bundle file names by the string hash of their name (default: off)");
  build->footer(kExitCodes);

  std::string file;
  uint64_t offset = 0;
  auto* list = app.add_subcommand("list", "print a bundle's entries, main asset and scenes as JSON");
  list->add_option("FILE", file, "bundle file (required)")->required();
  auto* offsetOption = list->add_option(
      "--offset", offset, "byte offset of the bundle in the file (default: 0 when the file starts with a bundle, else 30)");
  list->footer("Exit codes: 0 done, 2 bad usage, 3 the file cannot be read, 4 not a bundle.\n");

  if (auto code = cli_conventions::Parse(app, argc, argv, kProgram)) return *code;
  if (*build && !settings.empty() && noFiller) {
    cli_conventions::UsageError(kProgram, "build: --settings and --no-filler together: the settings only give the filler");
    return cli_conventions::kExitUsage;
  }

  if (*build && layout == "res" && (!settings.empty() || noFiller)) {
    cli_conventions::UsageError(kProgram, "build: --layout res writes no filler; leave out --settings and --no-filler");
    return cli_conventions::kExitUsage;
  }
  if (*build && hashNames && layout != "res") {
    cli_conventions::UsageError(kProgram, "build: --hash only names bundles of --layout res");
    return cli_conventions::kExitUsage;
  }

  host::Debug::SetConsoleEnabled(false);
  try {
    if (*build) {
      hybrid_bundle::BuildOptions options;
      options.src = src;
      options.out = out;
      if (!description.empty()) options.descriptionFile = description;
      options.layoutRes = layout == "res";
      options.hashNames = hashNames;
      if (!noFiller && !options.layoutRes) options.filler = settings.empty() ? DefaultFiller() : FillerFromSettings(settings);
      auto result = hybrid_bundle::Build(options);
      for (const auto& w : result.warnings) std::cerr << kProgram << ": warning: " << w << "\n";
      nlohmann::json bundles = nlohmann::json::array();
      for (const auto& b : result.bundles)
        bundles.push_back({{"name", b.name}, {"hash", b.hash}, {"dependencies", b.dependencies}, {"assets", b.assets}});
      std::cout << nlohmann::json{{"bundles", bundles}, {"written", result.written}}.dump(2) << "\n";
    } else {
      std::error_code ec;
      if (!fs::is_regular_file(file, ec)) throw BuildError(hybrid_bundle::kExitIo, "cannot read " + file + ": no such file");
      std::ifstream in(file, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in && !in.eof()) throw BuildError(hybrid_bundle::kExitIo, "cannot read " + file);
      auto json = hybrid_bundle::ListBundle(bytes, offsetOption->count() ? std::optional<uint64_t>(offset) : std::nullopt);
      std::cout << json.dump(2) << "\n";
    }
  } catch (const BuildError& e) {
    std::fflush(stdout);
    std::cerr << kProgram << ": " << cli_conventions::OneLine(e.what()) << "\n";
    return e.code;
  }
  std::fflush(stdout);
  return kOk;
}
