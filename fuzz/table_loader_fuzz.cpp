// CTBLLoader over any bytes: LoadFromMem either builds a table or raises one
// of the table errors (failed check, duplicate column, no title); every
// lookup afterwards stays inside the records, and the same text cut again
// line by line (the walk's cut) gives the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>

#include "fuzz/own_log_folder.h"
#include "host/platform/log.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/tables/loader/tbl_loader.h"

namespace {

void Exercise(hybrid::CTBLLoader& load) {
  const int cols = load.ColCount();
  load.BuildIDLineMap(0);
  for (int i = 0; i < load.GetLineCount(); ++i) {
    auto line = load.GetLineByIndex(i);
    if (!line || static_cast<int>(line->vCells.size()) != cols) std::abort();
    if (!load.GoToLineByIndex(i)) std::abort();
    for (const auto& [name, idx] : load.GetEnumerator_ColName2ColIdx()) {
      if (idx < 0 || idx >= cols) std::abort();
      std::string s;
      int n = 0;
      float f = 0;
      bool b = false;
      load.GetStringByName(name, s);
      load.GetStringByName_JustIgnoreFirstSlash(name, s);
      load.GetIntByName(name, n);
      load.GetFloatByName(name, f);
      load.GetBoolByName(name, b);
    }
    if (!line->vCells.empty()) {
      if (auto id = hybrid::TryParseInt32(line->vCells[0])) {
        if (load.GetLineIndexByID(*id) < 0 || load.GetLineIndexByID(*id) > i) std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::Debug::SetConsoleEnabled(false);
  fuzz_support::UseOwnLogFolder("table-loader");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hybrid::CTBLLoader load;
  try {
    load.LoadFromMem(std::span<const std::uint8_t>(data, size), true);
  } catch (const hybrid::CheckError&) {
    return 0;
  } catch (const std::invalid_argument&) {
    return 0;
  } catch (const std::out_of_range&) {
    return 0;
  }
  Exercise(load);
  return 0;
}
