/*
 * Admits metadata images and code modules by signature, then records or opens them. Both loads
 * take the same path under one lock: Check turns bytes and signature into a Verdict, Admit logs it
 * and says yes or no, the optional decode rewrites the bytes, and only then is their format
 * examined. A metadata image ends as a module name in a set, while a code module ends as an open
 * library with its registry module and memory file. Trust and declared modules are process-wide
 * state, so SetTrust and RegisterAotModule have to run before the loads that depend on them.
 */
#include "host/platform/code_runtime.h"

#include <dlfcn.h>
#include <elf.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "host/core/component.h"
#include "host/platform/log.h"

namespace host {

namespace {

constexpr std::uint8_t kMark[4] = {'H', 'Y', 'M', 'D'};
constexpr std::uint8_t kImageVersion = 1;
constexpr std::size_t kSignatureSize = 64;

// What UnloadModule needs to undo one load. LoadModule stores an entry only after dlopen
// succeeded, so handle and fd are valid for each entry in the map.
struct LoadedModule {
  int registryModule = 0;
  void* handle = nullptr;
  // The memory file stays open while the module is loaded: the loader knows
  // a module by its path, so "/proc/self/fd/N" must not name another module
  // while this one lives.
  int fd = -1;
};

struct State {
  // Recursive because ResetForTests calls UnloadModule with the lock held, and because static
  // initializers run by dlopen may call back into CodeRuntime on the same thread.
  std::recursive_mutex mutex;
  CodeTrust trust;
  std::set<std::string, std::less<>> aotModules;
  std::set<std::string, std::less<>> metadata;
  std::map<std::string, LoadedModule, std::less<>> modules;
};

// Allocated once and never deleted, so calls made while other statics are destroyed still find a
// live mutex and maps.
State& S() {
  static State* state = new State();
  return *state;
}

enum class Verdict { Trusted, Unsigned, Missing, Bad, NoKey };

// The order decides the verdict: allowUnsigned matters only when no signature was given, so a
// signature that is present gets verified even in that mode, and without a key it gives NoKey.
Verdict Check(const CodeTrust& trust, std::span<const std::uint8_t> bytes, const std::optional<CodeBytes>& signature) {
  if (!signature) return trust.allowUnsigned ? Verdict::Unsigned : Verdict::Missing;
  if (!trust.publicKey) return Verdict::NoKey;
  if (signature->size() != kSignatureSize) return Verdict::Bad;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, trust.publicKey->data(), 32);
  if (key == nullptr) return Verdict::Bad;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so the digest argument stays null and the whole message goes
  // through the one-shot EVP_DigestVerify. Only a result of 1 means a match; 0 and negative values
  // both count as failure.
  bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, signature->data(), signature->size(), bytes.data(), bytes.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok ? Verdict::Trusted : Verdict::Bad;
}

// Logs the verdict; true when the bytes may run.
bool Admit(const std::string& kind, const std::string& name, Verdict verdict) {
  switch (verdict) {
    case Verdict::Trusted:
      return true;
    case Verdict::Unsigned:
      Debug::LogWarning("Code: " + kind + " " + name + " is not signed and runs only because unsigned code is allowed");
      return true;
    case Verdict::Missing:
      Debug::LogError("Code: refused " + kind + " " + name + ": it has no signature");
      return false;
    case Verdict::Bad:
      Debug::LogError("Code: refused " + kind + " " + name + ": its signature does not match");
      return false;
    case Verdict::NoKey:
      Debug::LogError("Code: refused " + kind + " " + name + ": the settings hold no public key for code");
      return false;
  }
  // Reached only by a value outside the enumerators; the answer is then a refusal.
  return false;
}

}  // namespace

void CodeRuntime::SetTrust(CodeTrust trust) {
  std::lock_guard lock(S().mutex);
  S().trust = std::move(trust);
}

CodeTrust CodeRuntime::Trust() {
  std::lock_guard lock(S().mutex);
  return S().trust;
}

// Each pair of digits gives one byte, high digit first: "1f" gives 1 * 16 + 15 = 31. Upper and
// lower case may be mixed; a prefix, a space or a different length gives nullopt.
std::optional<std::array<std::uint8_t, 32>> CodeRuntime::ParsePublicKey(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  std::array<std::uint8_t, 32> key{};
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = digit(hex[2 * i]);
    const int lo = digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return key;
}

void CodeRuntime::RegisterAotModule(std::string name) {
  std::lock_guard lock(S().mutex);
  S().aotModules.insert(std::move(name));
}

CodeBytes CodeRuntime::MakeMetadataImage(std::string_view moduleName, std::span<const std::uint8_t> payload) {
  CodeBytes image(std::begin(kMark), std::end(kMark));
  image.push_back(kImageVersion);
  // Low byte first, as MetadataModuleName reads it: a name of 5 bytes is stored as 5, 0, and the
  // payload then starts at offset 7 + 5 = 12.
  image.push_back(static_cast<std::uint8_t>(moduleName.size() & 0xff));
  image.push_back(static_cast<std::uint8_t>(moduleName.size() >> 8));
  image.insert(image.end(), moduleName.begin(), moduleName.end());
  image.insert(image.end(), payload.begin(), payload.end());
  return image;
}

std::optional<std::string> CodeRuntime::MetadataModuleName(std::span<const std::uint8_t> image) {
  // The fixed part is 4 mark bytes, 1 version byte and 2 length bytes. The size test comes first,
  // so the reads up to image[6] stay inside the image.
  if (image.size() < 7 || !std::equal(std::begin(kMark), std::end(kMark), image.begin()) || image[4] != kImageVersion)
    return std::nullopt;
  const std::size_t length = image[5] | (static_cast<std::size_t>(image[6]) << 8);
  if (length == 0 || length > 255 || image.size() < 7 + length) return std::nullopt;
  std::string name(image.begin() + 7, image.begin() + 7 + static_cast<std::ptrdiff_t>(length));
  // Space and control characters are refused too. Bytes from 0x80 up fail on either kind of char:
  // signed they are negative and below 0x21, unsigned they are above 0x7e.
  for (char c : name)
    if (c < 0x21 || c > 0x7e) return std::nullopt;
  return name;
}

// The checks go from the file header to the program header table to each segment, and each one
// makes the reads after it stay in bounds.
std::optional<std::string> CodeRuntime::ModuleRefusal(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
    return "not a shared library";
  // Copied out rather than cast in place, since the span promises no alignment for an Elf64_Ehdr.
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) return "not for this platform";
#if defined(__x86_64__)
  if (header.e_machine != EM_X86_64) return "not for this processor";
#elif defined(__aarch64__)
  if (header.e_machine != EM_AARCH64) return "not for this processor";
#endif
  if (header.e_type != ET_DYN) return "not a shared library";
  if (header.e_phentsize != sizeof(Elf64_Phdr)) return "damaged (program headers)";
  const std::uint64_t tableEnd = header.e_phoff + static_cast<std::uint64_t>(header.e_phnum) * sizeof(Elf64_Phdr);
  // The offset is tested on its own because the sum can wrap: an e_phoff of 2^64 - 56 with one
  // 56-byte header gives a tableEnd of 0, which would pass the second test alone.
  if (header.e_phoff > bytes.size() || tableEnd > bytes.size()) return "cut short (program headers)";
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof(Elf64_Phdr), sizeof segment);
    // Subtracting after the offset test cannot underflow, whereas p_offset + p_filesz could wrap
    // around and look small. With 1000 bytes and an offset of 900, at most 100 file bytes are
    // accepted.
    if (segment.p_offset > bytes.size() || segment.p_filesz > bytes.size() - segment.p_offset)
      return "cut short (a segment lies beyond its end)";
  }
  return std::nullopt;
}

LoadImageErrorCode CodeRuntime::LoadMetadataForAOTAssembly(const std::string& name, CodeBytes bytes,
                                                           const std::optional<CodeBytes>& signature,
                                                           HomologousImageMode mode, const CodeDecode& decode) {
  std::lock_guard lock(S().mutex);
  const Verdict verdict = Check(S().trust, bytes, signature);
  if (!Admit("metadata image", name, verdict))
    return verdict == Verdict::Bad ? LoadImageErrorCode::SIGNATURE_BAD : LoadImageErrorCode::SIGNATURE_MISSING;
  if (mode != HomologousImageMode::CONSISTENT) return LoadImageErrorCode::INVALID_MODE;
  // Must follow the signature check, which covers the stored bytes, and precede the parsing, which
  // needs the decoded ones.
  if (decode) decode(bytes);
  const std::optional<std::string> module = MetadataModuleName(bytes);
  if (!module) return LoadImageErrorCode::BAD_IMAGE;
  if (!S().aotModules.contains(*module)) return LoadImageErrorCode::AOT_MODULE_NOT_FOUND;
  // The insert is also the duplicate test: second is false when the module's metadata was taken
  // before, and the set stays as it was.
  if (!S().metadata.insert(*module).second) return LoadImageErrorCode::IMAGE_ALREADY_LOADED;
  return LoadImageErrorCode::OK;
}

// Nothing is created until the checks have passed; from then on, each failure path releases what
// was made so far before it throws.
void CodeRuntime::LoadModule(const std::string& moduleName, CodeBytes bytes, const std::optional<CodeBytes>& signature,
                             const CodeDecode& decode) {
  std::lock_guard lock(S().mutex);
  if (!Admit("code module", moduleName, Check(S().trust, bytes, signature)))
    throw CodeLoadError("the code module " + moduleName + " is not trusted");
  if (S().modules.contains(moduleName)) throw CodeLoadError("the code module " + moduleName + " is loaded already");
  if (decode) decode(bytes);
  if (const auto why = ModuleRefusal(bytes)) throw CodeLoadError("the code module " + moduleName + " does not load: " + *why);

  const int fd = ::memfd_create(moduleName.c_str(), MFD_CLOEXEC);
  if (fd < 0) throw CodeLoadError("no memory file for " + moduleName + ": " + std::strerror(errno));
  // write may take fewer bytes than asked, so the loop goes on from `at`. An interrupted call is
  // repeated; a result of zero ends the load instead of looping forever.
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Taken before close, which may change errno.
      const std::string why = std::strerror(errno);
      ::close(fd);
      throw CodeLoadError("the code module " + moduleName + " cannot be written to memory: " + why);
    }
    at += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // Made before dlopen because the library's static registrations run inside that call and need a
  // registry module to belong to; the scope ends right after it.
  const int registryModule = ComponentRegistry::NewModule(moduleName);
  void* handle = nullptr;
  {
    ComponentRegistry::ModuleScope scope(registryModule);
    // RTLD_NOW makes an unresolved symbol fail here rather than at some later call. RTLD_LOCAL
    // keeps the module's symbols from resolving references in libraries loaded afterwards.
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (handle == nullptr) {
    const char* why = ::dlerror();
    ::close(fd);
    // Takes back the registry module made before the failed open.
    ComponentRegistry::RemoveModule(registryModule);
    throw CodeLoadError("the code module " + moduleName + " does not load: " + (why ? why : "unknown reason"));
  }
  S().modules[moduleName] = LoadedModule{registryModule, handle, fd};
}

bool CodeRuntime::IsMetadataLoaded(std::string_view module) {
  std::lock_guard lock(S().mutex);
  return S().metadata.contains(module);
}

std::vector<std::string> CodeRuntime::LoadedModules() {
  std::lock_guard lock(S().mutex);
  std::vector<std::string> names;
  // The map is ordered, so the names come out sorted rather than in load order.
  for (const auto& [name, module] : S().modules) names.push_back(name);
  return names;
}

bool CodeRuntime::UnloadModule(std::string_view moduleName) {
  std::lock_guard lock(S().mutex);
  auto it = S().modules.find(moduleName);
  if (it == S().modules.end()) return false;
  // The registry has to let go of the types while their code is still mapped; the file closes
  // last, which keeps its descriptor number taken until the library is closed.
  ComponentRegistry::RemoveModule(it->second.registryModule);
  ::dlclose(it->second.handle);
  ::close(it->second.fd);
  S().modules.erase(it);
  return true;
}

void CodeRuntime::ResetForTests() {
  // UnloadModule locks again inside the loop, which the recursive mutex allows. It gets a copy of
  // the name because the entry owning the original is erased.
  std::lock_guard lock(S().mutex);
  while (!S().modules.empty()) UnloadModule(std::string(S().modules.begin()->first));
  S().metadata.clear();
  S().aotModules.clear();
  S().trust = {};
}

}  // namespace host
