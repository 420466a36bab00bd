// MD5 digests as text: 32 lower-case hexadecimal digits (each digest byte
// formatted "X2", then the whole text lower-cased). OpenSSL's EVP interface
// does the hashing. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace hybrid {

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Update(const void* data, std::size_t size);
  // The text of everything fed so far; the hasher is spent afterwards.
  std::string FinishHex();

  static std::string HexOf(std::span<const std::uint8_t> bytes);

 private:
  struct Ctx;
  std::unique_ptr<Ctx> m_ctx;
};

}  // namespace hybrid
