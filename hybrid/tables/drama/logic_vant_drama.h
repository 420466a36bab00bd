// ClogicVANTDrama: the scenario ("drama") table and the scenario file
// substitution.
//
// The table "config/tbl/VantDramaInfo" (read from the SLG table folder, with
// the area folders) holds per scenario id its folder, rewards and feature
// settings and up to 30 table files that the scenario replaces by its own
// versions ("TBLFile0".."TBLFile29", each "name|replacement"). While a
// scenario is current, the table loaders pass every table path through
// TransFilePathByDrama, which swaps the file name for the scenario's own.
//
// The current record (DramaInfo) is looked up on its first use and then kept
// until PreDestroy; the substitution always uses the id set last.
// Static state, main thread (the substitution only reads).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hybrid/tables/drama/vant_drama_info.h"

namespace hybrid {

class CTBLLoader;

class ClogicVANTDrama {
 public:
  ClogicVANTDrama() = delete;

  static constexpr std::string_view kDramaTablePath = "config/tbl/VantDramaInfo";

  // Reads the scenario table once; true.
  static bool Init();
  // Walks the table (CTBLLoader::LoadFromFile_Virtual with the area folders)
  // into the scenario records. A malformed replacement, an empty folder or a
  // malformed "StartShowTime", "CityForg", "CityTameHorse" or
  // "RaisedStorePreview" cell fails a check.
  static void LoadVantDramaInfo(std::string_view strPath);
  // The same over a table already loaded (the rest of its walk from the
  // current line).
  static void ReadVantDramaInfo(CTBLLoader& load);

  static int idDrama();
  // Writes "ClogicVANTDrama idDrama::" + id to the file log.
  static void SetIdDrama(int id);

  // The current scenario's record (cached on first use), or null.
  static const ST_VANTDramaInfo* DramaInfo();
  static const ST_VANTDramaInfo* GetVantDramaInfo(int id);
  static int GetSlgFigthLev();
  static bool IsSLGBalanceOpen();
  // The current record's folder whatever id is passed; "" without one.
  static std::string GetFolderDramaPath(int id);
  // The current scenario's replacement for a table file name, or "".
  static std::string GetStrDramaTxt(std::string_view fileName);
  // A table path with its file name swapped for the current scenario's
  // replacement; any other path unchanged.
  static std::string TransFilePathByDrama(std::string_view path);
  // For a table path, the distinct replacement names any scenario gives for
  // its file name, in scenario order; nullopt for any other path.
  static std::optional<std::vector<std::string>> FillSerizTxt(std::string_view path);
  // Back to scenario 1, table unread and empty.
  static void PreDestroy();

  static bool IsInit();
};

}  // namespace hybrid
