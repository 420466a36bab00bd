/*
 * Makes Ed25519 keys, signs bytes with them and checks signatures, using OpenSSL for the
 * cryptography and POSIX calls for the files. Signer and SignatureChecker load a key once and hold
 * it for many calls; SignFiles and VerifyFile wrap them for files on disk. Output goes through
 * WriteTemp, which leaves a flushed temporary file beside the target. ReplaceFile then renames it
 * over the target, while CreateFileOnce links it so that an existing private key is not
 * overwritten.
 */
#include "signing.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "hybrid/foundation/files/file_sync.h"

namespace hybrid_publish {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSignatureSize = 64;

// These deleters tie OpenSSL objects to unique_ptr, so the throws further down release them
// without cleanup code of their own.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// Key bytes are wiped when they are dropped.
struct SecretBuffer {
  std::string bytes;
  // OPENSSL_cleanse is used because a plain memset just before the memory is freed may be
  // optimised away.
  ~SecretBuffer() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

// Takes the error number as an argument so that a caller can save errno before a cleanup call such
// as unlink changes it.
PublishError Io(const std::string& what, int error) {
  return PublishError(kExitIo, what + ": " + std::strerror(error));
}

// Reads to the end of the file and leaves the descriptor open; closing it is the caller's job on
// success and on a throw.
std::string ReadAll(int fd, const std::string& path) {
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal has transferred nothing and is simply tried again.
      if (errno == EINTR) continue;
      throw Io("cannot read " + path, errno);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  // The stack buffer may have held a private key, since LoadPrivateKey reads through this function
  // too.
  OPENSSL_cleanse(buf, sizeof buf);
  return data;
}

}  // namespace

std::string ReadFileBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Io("cannot read " + path, errno);
  try {
    std::string data = ReadAll(fd, path);
    ::close(fd);
    return data;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

namespace {

// Writes a temporary file beside path with the given mode and flushes it;
// returns its name.
std::string WriteTemp(const std::string& path, const std::string& bytes, mode_t mode) {
  static std::atomic<unsigned> counter{0};
  const fs::path target(path);
  // For "out/key" with process 12 and the first call this is "out/.key.tmp-12-1". It has to be in
  // the target's own folder, because rename and link do not work across file systems. The process
  // number and the counter keep concurrent writers apart.
  const std::string temp = (target.parent_path() / ("." + target.filename().string() + ".tmp-" +
                                                    std::to_string(::getpid()) + "-" + std::to_string(++counter)))
                               .string();
  // O_EXCL makes the call fail if the name is already taken, so an existing file is not written
  // into.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw Io("cannot write " + path, errno);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  int error = 0;
  while (left > 0 && error == 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    // write may take fewer bytes than offered, so the loop moves on by what was taken until
    // nothing is left.
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // The mode asked for, whatever the umask left of it.
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  // The contents are flushed before the caller gives the file its final name, so that the name
  // does not point to data still waiting to be stored.
  if (error == 0 && hybrid::FileSync::SyncToDevice(fd) != 0) error = errno;
  // A failing close can report a late write error; it counts only if no earlier step failed, which
  // keeps the first cause in the message.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    throw Io("cannot write " + path, error);
  }
  return temp;
}

// The rename replaces the target in one step, so a reader finds either the old contents or the new
// ones and not a half-written file.
void ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode) {
  const std::string temp = WriteTemp(path, bytes, mode);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw Io("cannot write " + path, error);
  }
}

// Puts the file under its name only when nothing has that name yet.
void CreateFileOnce(const std::string& path, const std::string& bytes, mode_t mode) {
  const std::string temp = WriteTemp(path, bytes, mode);
  // link fails with EEXIST when the name is taken, whereas rename would replace the file. The
  // temporary name is removed in either case, since after success it is only a second name for the
  // same file.
  const int rc = ::link(temp.c_str(), path.c_str());
  const int error = errno;
  ::unlink(temp.c_str());
  if (rc != 0 && error == EEXIST) {
    throw PublishError(kExitRefused, path + " already exists; a key is never replaced: choose another name");
  }
  if (rc != 0) throw Io("cannot write " + path, error);
}

// Encodes the key as PEM text in a memory BIO. The private form is written without a passphrase,
// so the file's mode is its protection and the caller should keep the string in a SecretBuffer.
std::string PemOf(const Pkey& key, bool privatePart) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio) throw PublishError(kExitIo, "out of memory");
  const int ok = privatePart ? PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
                             : PEM_write_bio_PUBKEY(bio.get(), key.get());
  if (ok != 1) throw PublishError(kExitIo, "cannot encode the key");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  std::string pem(data, static_cast<std::size_t>(size));
  // The data belongs to the BIO, so it is wiped here, before the BIO is freed on return.
  if (privatePart) OPENSSL_cleanse(data, static_cast<std::size_t>(size));
  return pem;
}

// Two lower-case digits for each byte, high half first: 0xA3 becomes "a3", and a 32-byte key gives
// 64 characters.
std::string Hex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 0x0F]);
  }
  return text;
}

// The signing key, read only from a regular file that only its owner (the
// user running the tool) can read or write.
Pkey LoadPrivateKey(const std::string& path) {
  // With O_NOFOLLOW, a symbolic link as the last part of the path makes open fail with ELOOP,
  // which gets its own message below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) throw PublishError(kExitRefused, path + " is a symbolic link; give the key file itself");
    throw Io("cannot read the key " + path, errno);
  }
  struct stat st {};
  SecretBuffer pem;
  try {
    // The checks use the open descriptor and not the path, so the file examined is the same one
    // that is read afterwards.
    if (::fstat(fd, &st) != 0) throw Io("cannot read the key " + path, errno);
    if (!S_ISREG(st.st_mode)) throw PublishError(kExitRefused, path + " is not a regular file");
    if (st.st_uid != ::geteuid()) {
      throw PublishError(kExitRefused, path + " belongs to another user; the key must be the signer's own file");
    }
    // The mask covers all group and other bits: 0600 leaves 0 and passes, 0640 leaves 040 and is
    // refused.
    if ((st.st_mode & 077) != 0) {
      throw PublishError(kExitRefused, path + " can be read or written by others; make it owner-only (chmod 600 " +
                                           path + ") and consider the key exposed");
    }
    pem.bytes = ReadAll(fd, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  // The BIO reads from pem's memory without copying it. pem is declared earlier and so outlives
  // the BIO.
  Bio bio(BIO_new_mem_buf(pem.bytes.data(), static_cast<int>(pem.bytes.size())));
  Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    throw PublishError(kExitRefused, path + " is not an Ed25519 private key (make one with hybrid-publish keygen)");
  }
  return key;
}

// Owner and mode are not checked here, unlike for the private key, because a public key holds no
// secret.
Pkey LoadPublicKey(const std::string& path) {
  const std::string pem = ReadFileBytes(path);
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Pkey key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    throw PublishError(kExitRefused, path + " is not an Ed25519 public key (keygen writes it as <key>.pub)");
  }
  return key;
}

}  // namespace

// Creates the private key file first. If that name is taken, the exception comes before the ".pub"
// file is touched, so an existing pair stays matched.
KeyFiles GenerateKey(const std::string& keyPath) {
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
    throw PublishError(kExitIo, "cannot make an Ed25519 key");
  }
  Pkey key(raw);
  KeyFiles files{keyPath, keyPath + ".pub", {}};
  unsigned char pub[32];
  std::size_t pubSize = sizeof pub;
  if (EVP_PKEY_get_raw_public_key(key.get(), pub, &pubSize) != 1)
    throw PublishError(kExitIo, "cannot read the public key");
  files.publicKeyHex = Hex(pub, pubSize);
  {
    SecretBuffer pem;
    pem.bytes = PemOf(key, true);
    CreateFileOnce(keyPath, pem.bytes, 0600);
  }
  ReplaceFile(files.publicKey, PemOf(key, false), 0644);
  return files;
}

// release() hands the key over to the raw member, which the destructor frees.
Signer::Signer(const std::string& keyPath) : m_key(LoadPrivateKey(keyPath).release()) {}

Signer::~Signer() { EVP_PKEY_free(m_key); }

// Uses a fresh context for each call, so one Signer can sign any number of inputs. No digest is
// named because Ed25519 hashes internally, and it needs the whole message in a single call.
std::string Signer::Sign(std::string_view data) const {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  unsigned char signature[kSignatureSize];
  // Passed in as the buffer's capacity and set to the length actually written, which is then
  // compared with the expected size.
  std::size_t size = sizeof signature;
  if (!md || EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, m_key) != 1 ||
      EVP_DigestSign(md.get(), signature, &size, reinterpret_cast<const unsigned char*>(data.data()), data.size()) !=
          1 ||
      size != kSignatureSize) {
    throw PublishError(kExitIo, "cannot make a signature");
  }
  return std::string(reinterpret_cast<const char*>(signature), size);
}

SignatureChecker::SignatureChecker(const std::string& publicKeyPath) : m_key(LoadPublicKey(publicKeyPath).release()) {}

SignatureChecker::~SignatureChecker() { EVP_PKEY_free(m_key); }

// Returns false for a signature that does not match or has the wrong length, and throws only when
// the check cannot be set up.
bool SignatureChecker::Check(std::string_view data, std::string_view signature) const {
  if (signature.size() != kSignatureSize) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, m_key) != 1) {
    throw PublishError(kExitIo, "cannot check signatures");
  }
  // Only 1 means a valid signature; zero and negative results both count as a mismatch.
  return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

// The key is loaded before the first file, so a refused key leaves no signature behind. Files are
// handled in order, and a failure stops the run with the signatures before it already in place.
std::vector<std::string> SignFiles(const std::string& keyPath, const std::vector<std::string>& files) {
  const Signer signer(keyPath);
  std::vector<std::string> written;
  for (const std::string& file : files) {
    const std::string sig = file + ".sig";
    ReplaceFile(sig, signer.Sign(ReadFileBytes(file)), 0644);
    written.push_back(sig);
  }
  return written;
}

// A file that cannot be read throws, so false means that both files were read and the signature
// does not fit.
bool VerifyFile(const std::string& publicKeyPath, const std::string& file, const std::string& signatureFile) {
  const SignatureChecker checker(publicKeyPath);
  return checker.Check(ReadFileBytes(file), ReadFileBytes(signatureFile));
}

}  // namespace hybrid_publish
