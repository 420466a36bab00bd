// The version index arrives inside a bundle: any document must give an index
// (whose lookups answer) or none, never a crash or unbounded work.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/platform/log.h"
#include "hybrid/managed_assets/config/version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::Debug::SetConsoleEnabled(false);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return 0;
  auto index = hybrid::ManagedAssets::VersionInfo::FromDocument(doc);
  if (!index) return 0;
  for (const char* path : {"UI/Main.asset", "main.asset", "a\\b\\c", "", "/x"}) {
    index->SearchFile(path);
    index->IsFolder(path);
  }
  size_t files = 0;
  index->AccessFilesEnumerable("", hybrid::ManagedAssets::SearchOption::AllDirectories,
                               [&](hybrid::ManagedAssets::AssetFile&) { ++files; });
  return 0;
}
