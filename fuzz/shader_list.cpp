// The shader list "CollectShaderFind" comes from the bundles: any text reads
// as (name, asset path) lines whose parts hold no line break and no "|",
// one entry for each non-empty line at most, and the entries written back
// as "name|path" lines read again as the same entries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hybrid/bundles/shader_helper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto entries = hybrid::ShaderHelper::ReadShaderList(text);
  std::size_t lines = 0;
  for (std::size_t pos = 0; pos <= text.size();) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    if (end > pos) ++lines;
    pos = end + 1;
  }
  if (entries.size() != lines) __builtin_trap();
  std::string again;
  for (const auto& [name, path] : entries) {
    if (name.find_first_of("|\r\n") != std::string::npos) __builtin_trap();
    if (path.find_first_of("|\r\n") != std::string::npos) __builtin_trap();
    if (name.size() + path.size() > text.size()) __builtin_trap();
    again += name + "|" + path + "\n";
  }
  if (hybrid::ShaderHelper::ReadShaderList(again) != entries) __builtin_trap();
  return 0;
}
