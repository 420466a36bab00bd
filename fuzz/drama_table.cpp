// The scenario table "VantDramaInfo" comes with the package and the updates,
// and its cells name the table files a scenario reads instead: any table
// text must be read into scenario records or stop with one of the table
// errors (a failed check, a duplicate, a number that does not parse), and
// the substitutions it gives answer for any path without a crash. The input
// is the table's decoded text.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/own_log_folder.h"
#include "host/platform/log.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/tables/drama/logic_vant_drama.h"
#include "hybrid/tables/loader/tbl_loader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::Debug::SetConsoleEnabled(false);
  fuzz_support::UseOwnLogFolder("drama");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using hybrid::ClogicVANTDrama;
  hybrid::CTBLLoader load;
  try {
    if (load.OpenWalkOverText(std::string(reinterpret_cast<const char*>(data), size), "config/tbl/SLG/VantDramaInfo"))
      ClogicVANTDrama::ReadVantDramaInfo(load);
  } catch (const hybrid::CheckError&) {
  } catch (const std::invalid_argument&) {  // a duplicate, a malformed number
  } catch (const std::out_of_range&) {      // a number beyond its type
  }
  for (int id = 1; id <= 2; ++id) {
    ClogicVANTDrama::SetIdDrama(id);
    (void)ClogicVANTDrama::DramaInfo();
    (void)ClogicVANTDrama::GetSlgFigthLev();
    (void)ClogicVANTDrama::GetFolderDramaPath(id);
    for (const char* path : {"config/tbl/Ship.txt", "config\\tbl\\Ship.txt", "Ship.txt", "config/tbl/"}) {
      const std::string moved = ClogicVANTDrama::TransFilePathByDrama(path);
      if (moved.empty()) __builtin_trap();
      (void)ClogicVANTDrama::FillSerizTxt(path);
    }
  }
  ClogicVANTDrama::PreDestroy();
  return 0;
}
