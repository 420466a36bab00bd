// Records handed out by both loaders stay readable while they are held, also
// after the loader has moved on to another table or forgotten its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hybrid/tables/loader/tbl_loader.h"
#include "hybrid/tables/loader/tbl_loader_base.h"
#include "tests/tables/tables_test_support.h"

namespace tables_test {
namespace {

using hybrid::CTBLLoader;
using hybrid::CTBLLoader_Base;
using HeldCells = std::vector<std::string>;

constexpr const char* kHeldFirst = "ID\tName\n7\tseven with a name long enough to live on the heap\n8\teight\n";
constexpr const char* kHeldSecond = "Other\n1\n";

class HeldRecords : public TablesFixture {};

// Each way a loader drops its records, applied after three records were taken
// (by index, by id, the cursor); every one of them must still read as before.
template <class Loader>
void ExpectHeldRecordsSurvive(const std::vector<std::pair<std::string, std::function<void(Loader&)>>>& drops) {
  for (const auto& [what, drop] : drops) {
    SCOPED_TRACE(what);
    Loader load;
    load.LoadFromData(kHeldFirst);
    ASSERT_TRUE(load.BuildIDLineMap(0));
    auto byIndex = load.GetLineByIndex(0);
    auto byId = load.GetLineByID(8);
    ASSERT_TRUE(load.GoToLineByIndex(0));
    auto cursor = load.CurrentLine();
    ASSERT_TRUE(byIndex && byId && cursor);

    drop(load);

    EXPECT_EQ(byIndex->vCells, (HeldCells{"7", "seven with a name long enough to live on the heap"}));
    EXPECT_EQ(byId->vCells, (HeldCells{"8", "eight"}));
    EXPECT_EQ(cursor->vCells, byIndex->vCells);
  }
}

TEST_F(HeldRecords, FullLoaderRecordsOutliveReloadsAndClear) {
  ExpectHeldRecordsSurvive<CTBLLoader>({
      {"LoadFromData", [](CTBLLoader& l) { l.LoadFromData(kHeldSecond); }},
      {"PraseLine", [](CTBLLoader& l) { l.PraseLine(kHeldSecond); }},
      {"LoadFromFile with text", [](CTBLLoader& l) { l.LoadFromFile("other", kHeldSecond); }},
      {"LoadFromMem", [](CTBLLoader& l) { l.LoadFromMem(Utf16Bytes(kHeldSecond, true), true); }},
      {"Clear", [](CTBLLoader& l) { l.Clear(); }},
  });
  // And after the loader itself is gone.
  CTBLLoader::LinePtr kept;
  {
    CTBLLoader load;
    load.LoadFromData(kHeldFirst);
    kept = load.GetLineByIndex(1);
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->vCells, (HeldCells{"8", "eight"}));
}

TEST_F(HeldRecords, BaseLoaderRecordsOutliveReloads) {
  ExpectHeldRecordsSurvive<CTBLLoader_Base>({
      {"LoadFromData", [](CTBLLoader_Base& l) { l.LoadFromData(kHeldSecond); }},
      {"LoadFromMem", [](CTBLLoader_Base& l) { l.LoadFromMem(Utf16Bytes(kHeldSecond, true), true); }},
  });
  CTBLLoader_Base::LinePtr kept;
  {
    CTBLLoader_Base load;
    load.LoadFromData(kHeldFirst);
    load.BuildStringLineMap(1);
    kept = load.GetLineByString("eight");
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->vCells, (HeldCells{"8", "eight"}));
}

}  // namespace
}  // namespace tables_test
