/*
 * Implements the non-template forwarders: object instantiation, and native memory helpers built on
 * malloc, free and memcpy. Both Copy overloads pass through one range check before touching
 * memory, and the string conversion allocates through AllocHGlobal so that FreeHGlobal can release
 * its result.
 */
#include "hybrid/foundation/utils/api_split.h"

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "host/scene/document.h"
#include "hybrid/foundation/text_utf16.h"

namespace hybrid {

namespace {
void CheckRange(std::size_t size, int startIndex, int length) {
  // The start is checked before the subtraction, which would otherwise wrap around. With size 10
  // and start 8, a length of 2 passes and 3 throws.
  if (startIndex < 0 || length < 0 || static_cast<std::size_t>(startIndex) > size ||
      static_cast<std::size_t>(length) > size - static_cast<std::size_t>(startIndex))
    throw std::out_of_range("Marshal.Copy: the range lies outside the array");
}
}  // namespace

std::shared_ptr<host::GameObject> APISplit::SceneObject::Instantiate(host::GameObject& go) {
  return host::Instantiate(go);
}

void* APISplit::Marshal::AllocHGlobal(std::int64_t cb) {
  if (cb < 0) throw std::bad_alloc();
  // malloc(0) may return null, which the next test would take for an exhausted heap.
  void* p = std::malloc(cb == 0 ? 1 : static_cast<std::size_t>(cb));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void APISplit::Marshal::FreeHGlobal(void* ptr) { std::free(ptr); }

void APISplit::Marshal::Copy(std::span<const std::uint8_t> bytes, int startIndex, void* destination, int length) {
  CheckRange(bytes.size(), startIndex, length);
  if (length > 0) std::memcpy(destination, bytes.data() + startIndex, static_cast<std::size_t>(length));
}

void APISplit::Marshal::Copy(const void* source, std::span<std::uint8_t> bytes, int startIndex, int length) {
  CheckRange(bytes.size(), startIndex, length);
  if (length > 0) std::memcpy(bytes.data() + startIndex, source, static_cast<std::size_t>(length));
}

std::optional<std::string> APISplit::Marshal::PtrToStringAnsi(const char* ptr) {
  if (ptr == nullptr) return std::nullopt;
  return std::string(ptr);
}

char16_t* APISplit::Marshal::StringToHGlobalUni(std::optional<std::string_view> s) {
  if (!s) return nullptr;
  const std::u16string units = Utf8ToUtf16(*s);
  // One extra unit holds the terminator: two units of text need 6 bytes. The cast to int64 picks
  // one overload, since a size_t argument would be ambiguous.
  auto* out = static_cast<char16_t*>(AllocHGlobal(static_cast<std::int64_t>((units.size() + 1) * sizeof(char16_t))));
  std::memcpy(out, units.data(), units.size() * sizeof(char16_t));
  out[units.size()] = u'\0';
  return out;
}

}  // namespace hybrid
