// CTBLLoader_Base over any bytes: LoadFromMem builds a table or raises a
// duplicate-column error; the id and string indexes and every lookup stay
// inside the records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "fuzz/own_log_folder.h"
#include "host/platform/log.h"
#include "hybrid/tables/loader/tbl_loader_base.h"

// Turns console logging off once, then gives each input a fresh loader. A rejected load ends the
// run; otherwise the last column is indexed by string and each record is visited in turn. A broken
// expectation aborts, which libFuzzer reports as a crash.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::Debug::SetConsoleEnabled(false);
  fuzz_support::UseOwnLogFolder("table-loader-base");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hybrid::CTBLLoader_Base load;
  try {
    load.LoadFromMem(std::span<const std::uint8_t>(data, size), true);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  const int cols = load.ColCount();
  try {
    if (cols > 0) load.BuildStringLineMap(cols - 1);
  } catch (const std::invalid_argument&) {
    // a repeated key
  }
  for (int i = 0; i < load.GetLineCount(); ++i) {
    auto line = load.GetLineByIndex(i);
    if (!line || static_cast<int>(line->vCells.size()) != cols) std::abort();
    // The by-name getters take no line index, so the loader must first be moved to record i.
    if (!load.GoToLineByIndex(i)) std::abort();
    for (const auto& [name, idx] : load.GetEnumerator_ColName2ColIdx()) {
      if (idx < 0 || idx >= cols) std::abort();
      std::optional<std::string> s;
      std::int64_t n = 0;
      load.GetStringByName(name, s);
      if (!s) std::abort();
      load.GetInt64ByName(name, n);
    }
    if (cols > 0) {
      // A repeated key may have cut the index build short, so a negative result passes; only an
      // index past the last record aborts.
      const int at = load.GetLineIndexByString(line->vCells[static_cast<std::size_t>(cols - 1)]);
      if (at >= load.GetLineCount()) std::abort();
    }
  }
  if (load.GetLineByIndex(load.GetLineCount()) != nullptr) std::abort();
  return 0;
}
