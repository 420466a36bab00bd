// The language tables come with the package and the updates: the
// multilingual update file table (game languages and the device languages
// that pick them), the language cutting table (a file per language) and the
// package-name path table. The first byte of the input picks the table, the
// rest is its file. Any bytes load as a table and read into records or stop
// with one of the table errors, and the lookups the layer makes afterwards
// answer without a crash.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "fuzz/own_log_folder.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "hybrid/tables/strings/em_language.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::Debug::SetConsoleEnabled(false);
  fuzz_support::UseOwnLogFolder("language");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using hybrid::CTBLInfo_BaseStatic;
  using hybrid::EM_Language;
  if (size < 1) return 0;
  CTBLInfo_BaseStatic& store = *CTBLInfo_BaseStatic::Inst();
  hybrid::CTBLLoader load;
  try {
    load.LoadFromMem(std::span<const std::uint8_t>(data + 1, size - 1), false);
    switch (data[0] % 3) {
      case 0: store.ReadMultilingualUpdateFile(load); break;
      case 1: store.ReadMultilingualTBLCutting(load); break;
      default: store.ReadPackageNameFilePathTrans(load); break;
    }
  } catch (const hybrid::CheckError&) {
  } catch (const std::invalid_argument&) {  // a name that is none, a duplicate, a duplicate column
  } catch (const std::out_of_range&) {      // a text without a line, a number beyond its type
  }
  for (const auto& [language, record] : store.GetMultilingualUpdateFileEnum())
    if (record == nullptr || record->eLanguage != language) __builtin_trap();
  (void)store.GetMultilingualUpdateFileByLanguage(host::Application::systemLanguage());
  for (int l = static_cast<int>(EM_Language::Simplified); l <= static_cast<int>(EM_Language::Korean); ++l) {
    store.SetLanguage(static_cast<EM_Language>(l));
    for (const char* path : {"", "config/tbl/Ship", "config/tbl/UndueWord"}) (void)store.GetMultilingualFileName(path);
  }
  (void)store.GetAppFileTransData("");
  (void)store.GetAppFileTransData("com.example.game");
  CTBLInfo_BaseStatic::Destroy();
  return 0;
}
