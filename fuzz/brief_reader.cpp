// Brief records and UTF-16 source lines come from files: decoding any bytes
// either gives a brief or a decoding error, and scanning any bytes for lines
// stays inside the buffer and ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "hybrid/foundation/log/tck.h"
#include "hybrid/tables/brief/tbl_file_brief.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  try {
    hybrid::CTBLFileBrief brief = hybrid::CTBLFileBrief::FromBytes(bytes);
    // The decoded brief answers its lookups without touching files.
    for (const auto& [key, line] : brief.Lines()) (void)brief.GetLineByIdx(key);
    for (const auto& [id, levels] : brief.Dict())
      for (int lev = -1; lev <= static_cast<int>(levels.size()); ++lev) (void)brief.GetIdxByID(id, lev);
    (void)brief.ToBytes();
  } catch (const std::runtime_error&) {
  }

  try {
    hybrid::CTBLFileBrief scanned;
    scanned.ScanLines(bytes);
    for (const auto& [key, line] : scanned.Lines()) {
      if (line.offset < 0 || line.size <= 0 || static_cast<size_t>(line.offset) + static_cast<size_t>(line.size) > size)
        std::abort();
    }
  } catch (const hybrid::CheckError&) {
  }

  std::optional<std::string> text;
  int pos = 0;
  int steps = 0;
  try {
    while ((pos = hybrid::CTBLFileBrief::ReadLine(bytes, pos, text)) >= 0) {
      if (static_cast<size_t>(pos) > size || ++steps > static_cast<int>(size) + 1) std::abort();
    }
  } catch (const hybrid::CheckError&) {
  }
  return 0;
}
