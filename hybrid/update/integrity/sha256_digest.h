// SHA-256 of data that arrives in blocks (a download body as it streams to
// its file) or of bytes held whole, as 64 lower-case hexadecimal digits.
// OpenSSL's EVP interface; one object per stream, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace hybrid {

class Sha256Digest {
 public:
  Sha256Digest();
  ~Sha256Digest();
  Sha256Digest(const Sha256Digest&) = delete;
  Sha256Digest& operator=(const Sha256Digest&) = delete;

  void Update(const std::uint8_t* data, std::size_t length);
  // The digest of everything given since construction or the last Reset().
  std::string HexDigest() const;
  void Reset();

  static std::string Of(std::span<const std::uint8_t> bytes);

 private:
  struct Context;
  std::unique_ptr<Context> m_context;
};

// Whether `text` is a SHA-256 in hexadecimal (64 digits, either case).
bool IsSha256Hex(std::string_view text);

}  // namespace hybrid
