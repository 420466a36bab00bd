// The code runtime: supplementary metadata images and code modules loaded
// from bytes at run time, each checked against its detached signature first.
//
// Metadata image (the project's own small format, made by `hybrid-code
// metadata`): it names the ahead-of-time module of the program it supports.
//
//   "HYMD"              4 bytes, the mark
//   version             1 byte, 1
//   name length         2 bytes, little-endian, 1..255
//   name                that many bytes, UTF-8, printable ASCII only
//   payload             the rest (kept, not interpreted)
//
// LoadMetadataForAOTAssembly answers a LoadImageErrorCode (0 on success). The
// named module must be one the program declared (RegisterAotModule); an image
// is taken once per module.
//
// Code module: a shared library for this platform. LoadModule writes its
// bytes into an anonymous memory file (memfd_create) and opens it with
// dlopen from there, so nothing is written to disk and no path can be
// swapped under it. The module's static registrations (HOST_COMPONENT)
// run inside a ComponentRegistry::ModuleScope of a new registry module
// named after it, so its component types belong to it; UnloadModule removes
// them before the code goes. The module finds the program's symbols through
// the program's exported symbol table (the program is linked with
// -rdynamic). A failure throws CodeLoadError with the reason.
//
// Trust (SetTrust): before either kind runs, the Ed25519 signature of the
// bytes exactly as stored (hybrid-publish sign: 64 bytes in "<file>.sig") is
// checked against the public key of the settings. A missing signature, a
// signature that does not verify, or no public key is a refused load with an
// error log line (metadata: kSignatureMissing / kSignatureBad; modules:
// CodeLoadError). With `allowUnsigned` (a development setting) a missing
// signature is let through with a warning naming the file; a signature that
// is present must still verify. A `decode` function, when given, is applied
// to the stored bytes after the check (the unscrambling of shifted files).
//
// Process-wide; any thread, one load at a time (a lock).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class LoadImageErrorCode : int {
  OK = 0,
  BAD_IMAGE = 1,             // not a metadata image (mark, version, name)
  AOT_MODULE_NOT_FOUND = 2,  // names a module the program does not contain
  IMAGE_ALREADY_LOADED = 3,  // the module's metadata is loaded already
  INVALID_MODE = 4,          // a mode other than the consistent one
  SIGNATURE_MISSING = 10,
  SIGNATURE_BAD = 11,
};

// How supplementary metadata relates to the module: only the consistent
// (homologous) mode exists.
enum class HomologousImageMode : int { CONSISTENT = 0, SUPERSET = 1 };

struct CodeLoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct CodeTrust {
  // The Ed25519 public key (32 raw bytes); none refuses every signed load.
  std::optional<std::array<std::uint8_t, 32>> publicKey;
  bool allowUnsigned = false;
};

using CodeBytes = std::vector<std::uint8_t>;
using CodeDecode = std::function<void(CodeBytes&)>;

class CodeRuntime {
 public:
  CodeRuntime() = delete;

  static void SetTrust(CodeTrust trust);
  static CodeTrust Trust();
  // 64 hexadecimal digits to a key; nullopt for anything else.
  static std::optional<std::array<std::uint8_t, 32>> ParsePublicKey(std::string_view hex);

  // The ahead-of-time modules the program contains (metadata images name
  // them).
  static void RegisterAotModule(std::string name);

  // `name` names the file in log lines. The signature is the content of the
  // ".sig" file, nullopt when there is none.
  static LoadImageErrorCode LoadMetadataForAOTAssembly(const std::string& name, CodeBytes bytes,
                                                       const std::optional<CodeBytes>& signature,
                                                       HomologousImageMode mode, const CodeDecode& decode = {});
  // Loads a code module; its registry module is named `moduleName` (the
  // file name without ".dll.bytes" by convention). Throws CodeLoadError.
  static void LoadModule(const std::string& moduleName, CodeBytes bytes, const std::optional<CodeBytes>& signature,
                         const CodeDecode& decode = {});

  // The metadata image bytes: mark, version, name, payload.
  static CodeBytes MakeMetadataImage(std::string_view moduleName, std::span<const std::uint8_t> payload = {});
  // The module a metadata image names; nullopt for bytes that are not one.
  static std::optional<std::string> MetadataModuleName(std::span<const std::uint8_t> image);
  // Why code module bytes (after the decode) are not a shared library for
  // this platform that the loader can map whole; nullopt when they are. The
  // system loader maps segments without comparing them with the file's
  // length, so a cut file would fault while it is mapped.
  static std::optional<std::string> ModuleRefusal(std::span<const std::uint8_t> bytes);

  static bool IsMetadataLoaded(std::string_view module);
  static std::vector<std::string> LoadedModules();
  // Removes the module's component types and closes its code. Objects made
  // from its types must be gone first.
  static bool UnloadModule(std::string_view moduleName);

  // Unloads every module, forgets the metadata, the declared modules and the
  // trust.
  static void ResetForTests();
};

}  // namespace host
