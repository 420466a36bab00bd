/*
 * Computes SHA-256 over bytes that arrive in blocks, through OpenSSL's EVP interface, and returns
 * it as lower-case hexadecimal text. The constructor allocates one context and starts it with
 * Reset, Update feeds it, and HexDigest finishes a copy. A failing OpenSSL call checked here
 * raises std::runtime_error instead of yielding a digest.
 */
#include "hybrid/update/integrity/sha256_digest.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <string_view>

namespace hybrid {

struct Sha256Digest::Context {
  EVP_MD_CTX* ctx = nullptr;
  // Freeing null does nothing, so this also holds when the allocation in the constructor failed.
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256Digest::Sha256Digest() : m_context(std::make_unique<Context>()) {
  m_context->ctx = EVP_MD_CTX_new();
  if (!m_context->ctx) throw std::runtime_error("SHA-256: out of memory");
  Reset();
}

Sha256Digest::~Sha256Digest() = default;

void Sha256Digest::Reset() {
  if (EVP_DigestInit_ex(m_context->ctx, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256: cannot start a digest");
}

void Sha256Digest::Update(const std::uint8_t* data, std::size_t length) {
  // An empty block is skipped, so its data pointer may be null.
  if (length > 0 && EVP_DigestUpdate(m_context->ctx, data, length) != 1)
    throw std::runtime_error("SHA-256: cannot digest a block");
}

std::string Sha256Digest::HexDigest() const {
  // A copy, so the stream may go on after a look at its digest so far.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  if (!copy || EVP_MD_CTX_copy_ex(copy, m_context->ctx) != 1) {
    EVP_MD_CTX_free(copy);
    throw std::runtime_error("SHA-256: cannot copy a digest");
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const int ok = EVP_DigestFinal_ex(copy, digest, &size);
  EVP_MD_CTX_free(copy);
  if (ok != 1) throw std::runtime_error("SHA-256: cannot finish a digest");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: byte 0xa7 becomes "a7", and the 32 bytes of a digest become the 64
    // characters that IsSha256Hex requires.
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0f]);
  }
  return text;
}

std::string Sha256Digest::Of(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest;
  digest.Update(bytes.data(), bytes.size());
  return digest.HexDigest();
}

bool IsSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace hybrid
