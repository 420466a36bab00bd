// Ed25519 keys and detached signatures of hybrid-publish (OpenSSL EVP).
//
// The signing key is a PEM PKCS#8 private key in a file only its owner may
// read or write (mode 0600 or stricter, owned by the user running the tool,
// not a symbolic link); anything else is refused before the key is read. The
// public key is written beside it as "<key>.pub" (PEM SubjectPublicKeyInfo);
// its 32 raw bytes in hex are what the player's settings hold.
//
// A signature is the 64-byte Ed25519 signature of the file's bytes exactly as
// stored, in "<file>.sig" beside it. Key material never appears in a message.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct evp_pkey_st;

namespace hybrid_publish {

// A refusal or failure with the exit code the program ends with.
struct PublishError : std::runtime_error {
  PublishError(int c, const std::string& what) : std::runtime_error(what), code(c) {}
  int code;
};

inline constexpr int kExitIo = 3;
inline constexpr int kExitRefused = 4;
inline constexpr int kExitBadSignature = 5;

struct KeyFiles {
  std::string privateKey;
  std::string publicKey;
  std::string publicKeyHex;
};

// Makes a new key pair. An existing key file is never replaced (refused).
KeyFiles GenerateKey(const std::string& keyPath);

// Signs each file into "<file>.sig" (replaced through a temporary file).
// Returns the signature files written.
std::vector<std::string> SignFiles(const std::string& keyPath, const std::vector<std::string>& files);

// True when signature is a valid signature of the file's bytes by the
// public key (a PEM file). Throws PublishError when a file cannot be read.
bool VerifyFile(const std::string& publicKeyPath, const std::string& file, const std::string& signatureFile);

// A signing key loaded once (with the checks above) for many signatures;
// the key is freed (and wiped by OpenSSL) with the object.
class Signer {
 public:
  explicit Signer(const std::string& keyPath);
  ~Signer();
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;

  // The 64-byte signature of the bytes.
  std::string Sign(std::string_view data) const;

 private:
  evp_pkey_st* m_key = nullptr;
};

// A public key loaded once for many checks.
class SignatureChecker {
 public:
  explicit SignatureChecker(const std::string& publicKeyPath);
  ~SignatureChecker();
  SignatureChecker(const SignatureChecker&) = delete;
  SignatureChecker& operator=(const SignatureChecker&) = delete;

  bool Check(std::string_view data, std::string_view signature) const;

 private:
  evp_pkey_st* m_key = nullptr;
};

// The whole content of a file (PublishError when it cannot be read).
std::string ReadFileBytes(const std::string& path);

}  // namespace hybrid_publish
