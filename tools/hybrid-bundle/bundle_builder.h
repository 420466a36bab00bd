// The bundle builder of hybrid-bundle: source assets from a folder, grouped
// into bundles, with their dependencies, the manifest bundle and the version
// index bundle. Deterministic: the same sources give the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace hybrid_bundle {

inline constexpr size_t kFillerLength = 30;
using Filler = std::array<uint8_t, kFillerLength>;

inline constexpr const char* kManifestBundle = "AssetBundleManifest";
inline constexpr const char* kVersionInfoBundle = "versioninfo.ab";
inline constexpr const char* kVersionInfoObject = "VersionInfo";

// A failure with the exit code it ends the program with.
struct BuildError : std::runtime_error {
  BuildError(int c, const std::string& what) : std::runtime_error(what), code(c) {}
  int code;
};
inline constexpr int kExitIo = 3;
inline constexpr int kExitBadInput = 4;

struct BuildOptions {
  std::string src;
  std::string out;
  std::optional<std::string> descriptionFile;
  std::optional<Filler> filler;  // none: bundles for a remote root
  // The game code's own layout: bundles below "Res" (no filler, file names
  // by ABTools::GetAssetPathHash, hashed with `hashNames`), the manifest
  // bundle "Res/Res" with its text "Res/Res.manifest", and the relation
  // files "AssetRelation/relation.pb" (a bundle) and
  // "AssetRelation_Android/relation.txt" (JSON); no version index.
  bool layoutRes = false;
  bool hashNames = false;
};

inline constexpr const char* kResFolder = "Res";
inline constexpr const char* kRelationBundle = "AssetRelation/relation.pb";
inline constexpr const char* kRelationText = "AssetRelation_Android/relation.txt";

struct BuiltBundle {
  std::string name;
  std::vector<std::string> assets;        // entry names
  std::vector<std::string> dependencies;  // direct, sorted
  std::string hash;                       // 32 hex digits
  std::vector<uint8_t> bytes;             // the bundle without the filler
};

struct BuildResult {
  std::vector<BuiltBundle> bundles;  // by name
  std::vector<std::string> warnings;
  std::vector<std::string> written;  // files written below --out
};

// Builds and writes everything; throws BuildError.
BuildResult Build(const BuildOptions& options);

// The JSON that `list` prints for the bundle at `offset` of `bytes` (nullopt
// offset: 0 when the bytes start with a bundle, else after the filler).
// Throws BuildError(kExitBadInput) for bytes that are no bundle.
nlohmann::json ListBundle(const std::vector<uint8_t>& bytes, std::optional<uint64_t> offset);

// Writes `bytes` to `path` through a temporary file beside it, renamed into
// place; throws BuildError(kExitIo).
void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

// The temporary file being written now (removed on interruption), or "".
std::string CurrentTemporaryFile();

}  // namespace hybrid_bundle
