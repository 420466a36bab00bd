// Hot-code files come from the local hot-code folder and from downloads,
// each with its detached signature ("<file>.sig"). The first byte of the
// input picks how the bytes are offered: unsigned, with a signature made by
// the key of the settings, with that signature damaged, or with the bytes
// that follow as the signature; with unsigned code allowed or not. The rest
// is the stored file. Whatever the bytes, nothing runs unless the
// signature verifies (or unsigned code is allowed and there is none), a
// metadata image that loads names a declared module and reads back as the
// image it is, and the code module check of the same bytes stays inside
// them. A public key text is read from the same bytes.
#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/platform/code_runtime.h"
#include "host/platform/log.h"

namespace {

using host::CodeBytes;
using host::CodeRuntime;
using host::LoadImageErrorCode;

// The key pair the settings trust, made once per process.
class FuzzSigner {
 public:
  FuzzSigner() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
    std::size_t size = public_.size();
    EVP_PKEY_get_raw_public_key(key_, public_.data(), &size);
  }
  const std::array<std::uint8_t, 32>& Public() const { return public_; }
  CodeBytes Sign(std::span<const std::uint8_t> bytes) const {
    CodeBytes signature(64);
    std::size_t size = signature.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, signature.data(), &size, bytes.data(), bytes.size());
    EVP_MD_CTX_free(ctx);
    return signature;
  }

 private:
  EVP_PKEY* key_ = nullptr;
  std::array<std::uint8_t, 32> public_{};
};

const FuzzSigner& Signer() {
  static const FuzzSigner* signer = [] {
    host::Debug::SetConsoleEnabled(false);
    return new FuzzSigner();
  }();
  return *signer;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzSigner& signer = Signer();
  if (size < 1) return 0;
  const std::uint8_t how = data[0];
  std::span<const std::uint8_t> rest(data + 1, size - 1);

  // The key text of the settings: exactly 64 hexadecimal digits make a key.
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  const auto key = CodeRuntime::ParsePublicKey(text);
  bool hex = text.size() == 64;
  for (char c : text) hex = hex && IsHex(c);
  if (key.has_value() != hex) __builtin_trap();

  enum { kUnsigned, kSigned, kDamaged, kGiven } offer = static_cast<decltype(kUnsigned)>(how & 3);
  const bool allowUnsigned = (how & 4) != 0;
  std::optional<CodeBytes> signature;
  if (offer == kGiven) {
    const std::size_t length = std::min<std::size_t>(rest.size(), (how >> 3) * 4);  // 0..124 bytes
    signature = CodeBytes(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(length));
    rest = rest.subspan(length);
  }
  const CodeBytes bytes(rest.begin(), rest.end());
  if (offer == kSigned || offer == kDamaged) signature = signer.Sign(bytes);
  if (offer == kDamaged) (*signature)[how % 64] ^= 1 + (how >> 6);

  CodeRuntime::ResetForTests();
  CodeRuntime::SetTrust({signer.Public(), allowUnsigned});
  CodeRuntime::RegisterAotModule("HybridPre");
  CodeRuntime::RegisterAotModule("HostCore");

  const auto name = CodeRuntime::MetadataModuleName(bytes);
  if (name) {
    // A name is 1..255 printable characters, and the image is made of it.
    if (name->empty() || name->size() > 255) __builtin_trap();
    for (char c : *name)
      if (c < 0x21 || c > 0x7e) __builtin_trap();
    if (CodeRuntime::MakeMetadataImage(*name, std::span(bytes).subspan(7 + name->size())) != bytes) __builtin_trap();
  }

  const LoadImageErrorCode code = CodeRuntime::LoadMetadataForAOTAssembly(
      "fuzz.dll.bytes", bytes, signature, host::HomologousImageMode::CONSISTENT);
  const bool admitted = offer == kSigned || (offer == kUnsigned && allowUnsigned);
  if (!admitted && code != LoadImageErrorCode::SIGNATURE_MISSING && code != LoadImageErrorCode::SIGNATURE_BAD)
    __builtin_trap();  // a forged or damaged signature never gets as far as the image
  if (admitted) {
    const bool declared = name && (*name == "HybridPre" || *name == "HostCore");
    const LoadImageErrorCode expected = !name      ? LoadImageErrorCode::BAD_IMAGE
                                        : declared ? LoadImageErrorCode::OK
                                                   : LoadImageErrorCode::AOT_MODULE_NOT_FOUND;
    if (code != expected) __builtin_trap();
    if (declared && !CodeRuntime::IsMetadataLoaded(*name)) __builtin_trap();
    if (declared && CodeRuntime::LoadMetadataForAOTAssembly("fuzz.dll.bytes", bytes, signature,
                                                            host::HomologousImageMode::CONSISTENT) !=
                        LoadImageErrorCode::IMAGE_ALREADY_LOADED)
      __builtin_trap();
  }

  // The same bytes as a code module: only the check before mapping runs here
  // (a module that passes it would run its code when loaded).
  const auto refusal = CodeRuntime::ModuleRefusal(bytes);
  if (refusal && refusal->empty()) __builtin_trap();
  if (!refusal && bytes.size() < 64) __builtin_trap();  // shorter than an ELF header
  if (offer != kSigned && !(offer == kUnsigned && allowUnsigned)) {
    try {
      CodeRuntime::LoadModule("FuzzModule", bytes, signature);
      __builtin_trap();  // an untrusted module loaded
    } catch (const host::CodeLoadError&) {
    }
  }
  CodeRuntime::ResetForTests();
  return 0;
}
