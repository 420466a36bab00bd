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

#include <stdexcept>
#include <string>
#include <vector>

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

}  // namespace hybrid_publish
