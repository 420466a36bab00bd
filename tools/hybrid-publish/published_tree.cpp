/*
 * Decides which files of a build count, which of them are hot code and which names are versions,
 * and computes SHA-256 digests. Both digest functions take a fresh context, feed it bytes and
 * finish it into hexadecimal text. Failures of the diff layer and of OpenSSL leave here as
 * PublishError, so callers handle one error type.
 */
#include "published_tree.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "hybrid/foundation/files/fd.h"
#include "hybrid/foundation/utils/version_max.h"
#include "hybrid/update/diff/al_bundle_file_compare.h"
#include "hybrid/update/diff/diff_tree.h"
#include "signing.h"

namespace hybrid_publish {

namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

MdCtx NewSha256() {
  MdCtx md(EVP_MD_CTX_new());
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1)
    throw PublishError(kExitIo, "cannot compute SHA-256 digests");
  return md;
}

// Writes the high half of each byte first, so 0xA7 becomes "a7". The context is spent afterwards
// and would need a new init.
std::string Finish(EVP_MD_CTX* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(md, digest, &size) != 1) throw PublishError(kExitIo, "cannot compute SHA-256 digests");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text.push_back(kDigits[digest[i] >> 4]);
    text.push_back(kDigits[digest[i] & 0x0F]);
  }
  return text;
}

}  // namespace

// Uses the version diff's own skip rule, so both see the same set of files.
std::map<std::string, std::string> CollectBuildFiles(const std::filesystem::path& build) {
  const std::vector<std::string> filters{".svn"};
  try {
    return hybrid::diff::CollectTree(build, [&](std::string_view rel, std::string_view name) {
      return hybrid::ALBundleFileCompare::SkippedPath(rel, name, filters);
    });
  } catch (const hybrid::diff::DiffError& e) {
    throw PublishError(e.kind() == hybrid::diff::DiffError::Kind::Refused ? kExitRefused : kExitIo, e.what());
  }
}

// Matching is case-sensitive. A name ending in ".dll.bytes.sig" does not match, so signatures are
// not themselves signed.
bool IsHotCodeFile(std::string_view path) {
  if (!path.starts_with("ABH/")) return false;
  return path.ends_with(".dll.bytes") || path.ends_with(".proto");
}

std::string Sha256OfBytes(std::string_view bytes) {
  MdCtx md = NewSha256();
  if (EVP_DigestUpdate(md.get(), bytes.data(), bytes.size()) != 1)
    throw PublishError(kExitIo, "cannot compute SHA-256 digests");
  return Finish(md.get());
}

std::string Sha256OfFile(const std::string& path) {
  hybrid::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw PublishError(kExitIo, "cannot read " + path + ": " + std::strerror(errno));
  MdCtx md = NewSha256();
  // One 256 KiB buffer per thread, kept between calls, so hashing many files does not allocate
  // each time.
  thread_local std::unique_ptr<char[]> buf(new char[1 << 18]);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf.get(), 1 << 18);
    if (n < 0) {
      // A read interrupted by a signal has consumed nothing and is simply repeated.
      if (errno == EINTR) continue;
      throw PublishError(kExitIo, "cannot read " + path + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    if (EVP_DigestUpdate(md.get(), buf.get(), static_cast<std::size_t>(n)) != 1)
      throw PublishError(kExitIo, "cannot compute SHA-256 digests");
  }
  return Finish(md.get());
}

// The character test turns away "1.0-b" and anything with a slash; "..", made of allowed
// characters, is left to the parser.
bool IsVersionName(std::string_view name) {
  if (name.empty() || name.find_first_not_of("0123456789.") != std::string_view::npos) return false;
  return hybrid::ParseVersionText(std::string(name)).version.has_value();
}

}  // namespace hybrid_publish
