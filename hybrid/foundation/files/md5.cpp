/*
 * Wraps an OpenSSL digest context that the constructor starts, Update feeds and FinishHex ends,
 * turning the digest into hex text.
 */
#include "hybrid/foundation/files/md5.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace hybrid {

struct Md5::Ctx {
  EVP_MD_CTX* ctx = nullptr;
  // Also runs when the Md5 constructor throws, as m_ctx is already built by then; freeing null
  // does nothing.
  ~Ctx() { EVP_MD_CTX_free(ctx); }
};

Md5::Md5() : m_ctx(std::make_unique<Ctx>()) {
  m_ctx->ctx = EVP_MD_CTX_new();
  if (!m_ctx->ctx || EVP_DigestInit_ex(m_ctx->ctx, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 digest unavailable");
}

// Defined here because unique_ptr needs the complete Ctx to delete it.
Md5::~Md5() = default;

void Md5::Update(const void* data, std::size_t size) {
  if (size > 0 && EVP_DigestUpdate(m_ctx->ctx, data, size) != 1) throw std::runtime_error("MD5 update failed");
}

std::string Md5::FinishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(m_ctx->ctx, digest, &length) != 1) throw std::runtime_error("MD5 final failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High four bits first: byte 0x3F becomes "3f".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  return text;
}

std::string Md5::HexOf(std::span<const std::uint8_t> bytes) {
  Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  return md5.FinishHex();
}

}  // namespace hybrid
