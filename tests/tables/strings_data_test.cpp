// TBLStringData and CTBLInfo_Base: loading a string table in one language,
// transfer chains, the ordering and id rules, the text transform, reloads.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "hybrid/foundation/log/tck.h"
#include "hybrid/tables/strings/tbl_info_base.h"
#include "hybrid/tables/strings/tbl_string_data.h"
#include "tests/tables/tables_test_support.h"

namespace tables_test {
namespace {

using hybrid::EM_Language;
using hybrid::TBLStringData;

// Each test writes a small string table into the fixture's deployment, loads one language column
// from it and checks the texts, errors and warnings that come out. Most tests load a local
// TBLStringData, while the last two also go through the CTBLInfo_Base singleton, where the
// language has to be set before the load. The fixture resets that singleton around every test and
// captures the messages behind Warned and Errors. A load comes before any lookup, and a table that
// is already loaded must have its flag cleared before it takes another one.
class StringsData : public TablesFixture {
 protected:
  void PutStrings(const std::string& rel, const std::vector<std::vector<std::string>>& rows) {
    PutResource(rel, Utf16(Table(rows), true));
  }
  std::vector<std::string> Errors() const { return messages_.errors; }
};

TEST_F(StringsData, ReadsOnlyTheAskedLanguageColumn) {
  // Id 1 has an empty transfer cell and id 2 has 0, and both return their own text below, so
  // either value means no transfer.
  PutStrings("Static/Config/S.txt", {{"ID", "ID_Transfer", "String_Simplified", "String_English"},
                                     {"1", "", "你好", "hello"},
                                     {"2", "0", "再见", "bye"}});
  TBLStringData en;
  ASSERT_TRUE(en.LoadString("Static/Config/S.txt", false, EM_Language::English, false));
  EXPECT_TRUE(en.IsLoadString());
  EXPECT_EQ(en.GetString(1), "hello");
  EXPECT_EQ(en.GetString(2), "bye");
  // The second language needs its own object, because en is loaded now and would refuse another
  // load.
  TBLStringData zh;
  ASSERT_TRUE(zh.LoadString("Static/Config/S.txt", false, EM_Language::Simplified, false));
  EXPECT_EQ(zh.GetString(1), "你好");
}

TEST_F(StringsData, TransferChainsStopAfterThreeSteps) {
  PutStrings("Static/Config/T.txt", {{"ID", "ID_Transfer", "String_English"},
                                     {"1", "2", "one"},
                                     {"2", "3", "two"},
                                     {"3", "4", "three"},
                                     {"4", "5", "four"},
                                     {"5", "", "five"},
                                     {"7", "9", "seven"},
                                     {"8", "7", "eight"},
                                     {"9", "", "nine"}});
  TBLStringData t;
  ASSERT_TRUE(t.LoadString("Static/Config/T.txt", false, EM_Language::English, false));
  EXPECT_EQ(t.GetString(9), "nine");
  EXPECT_EQ(t.GetString(7), "nine");  // one step
  EXPECT_EQ(t.GetString(8), "nine");  // 8 -> 7 -> 9
  // This must follow the lookup of 8. That chain ends at 9 after two steps because 9 has no
  // transfer, so the limit is not reached and nothing is reported.
  EXPECT_FALSE(Warned("重复 GetTransferID 9"));
  // Id 4 still points to 5, but the third step is the last one taken. The result is the text of 4,
  // not "five", and the warning names the id where the walk stopped.
  EXPECT_EQ(t.GetString(1), "four");  // 1 -> 2 -> 3 -> 4, then it stops
  EXPECT_TRUE(Warned("重复 GetTransferID 4"));
  EXPECT_EQ(t.GetTransferID(1, 0), 4);
  // Starting at 3 the same rows need only two steps, 3 -> 4 -> 5, so the end of the chain is
  // reached.
  EXPECT_EQ(t.GetTransferID(3, 0), 5);
  // Id 6 has no row at all and comes back unchanged, so a caller can't tell an unknown id from one
  // without a transfer here.
  EXPECT_EQ(t.GetTransferID(6, 0), 6);
}

TEST_F(StringsData, UnknownIdWarnsWithTheResolvedId) {
  PutStrings("Static/Config/U.txt", {{"ID", "ID_Transfer", "String_English"}, {"1", "40", "one"}});
  TBLStringData t;
  ASSERT_TRUE(t.LoadString("Static/Config/U.txt", false, EM_Language::English, false));
  // Row 1 has the text "one", but its transfer leads to 40, which has no row. The lookup does not
  // fall back to the text of the starting id, and the warning names 40 instead of 1.
  EXPECT_EQ(t.GetString(1), "");
  EXPECT_TRUE(Warned("GetString: 40"));
  EXPECT_EQ(t.GetString(77), "");
  EXPECT_TRUE(Warned("GetString: 77"));
}

TEST_F(StringsData, DescendingIdsAreAnErrorLineButStillTaken) {
  PutStrings("Static/Config/O.txt", {{"ID", "ID_Transfer", "String_English"}, {"1", "", "a"}, {"3", "", "c"}, {"2", "", "b"}});
  TBLStringData t;
  ASSERT_TRUE(t.LoadString("Static/Config/O.txt", false, EM_Language::English, false));
  // Only the step from 3 down to 2 is reported. The size is asserted first because the next line
  // indexes the list.
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "id 要升序 : 2");
  EXPECT_EQ(t.GetString(1), "a");
  EXPECT_EQ(t.GetString(2), "b");
  EXPECT_EQ(t.GetString(3), "c");
}

TEST_F(StringsData, IdNotAboveZeroFailsTheLoadAfterAWarning) {
  // Text that is not a number is refused just like zero and a negative number. The good row 4
  // comes first, so that the warning can point to the last row read before the bad one.
  for (const std::string bad : {"0", "-3", "x", " "}) {
    SCOPED_TRACE("id '" + bad + "'");
    PutStrings("Static/Config/Z.txt", {{"ID", "ID_Transfer", "String_English"}, {"4", "", "four"}, {bad, "", "bad"}});
    TBLStringData t;
    EXPECT_THROW(t.LoadString("Static/Config/Z.txt", false, EM_Language::English, false), hybrid::CheckError);
    EXPECT_TRUE(Warned("4 , four"));
    EXPECT_FALSE(t.IsLoadString());
    EXPECT_EQ(t.Count(), 0u);  // nothing half-loaded stays behind
  }
}

TEST_F(StringsData, RepeatedIdOrTransferIsAnError) {
  PutStrings("Static/Config/D.txt", {{"ID", "ID_Transfer", "String_English"}, {"1", "", "a"}, {"1", "", "b"}});
  TBLStringData t;
  // A repeated id raises std::invalid_argument, not the CheckError that an id of zero or less
  // gives.
  EXPECT_THROW(t.LoadString("Static/Config/D.txt", false, EM_Language::English, false), std::invalid_argument);
  EXPECT_FALSE(t.IsLoadString());
  // Here both rows also carry a transfer, 5 and 6, and the repeated id is refused all the same.
  PutStrings("Static/Config/D2.txt", {{"ID", "ID_Transfer", "String_English"}, {"1", "5", "a"}, {"1", "6", "b"}});
  TBLStringData u;
  EXPECT_THROW(u.LoadString("Static/Config/D2.txt", false, EM_Language::English, false), std::invalid_argument);
}

TEST_F(StringsData, LoadedTableRefusesToLoadAgainUntilCleared) {
  PutStrings("Static/Config/A.txt", {{"ID", "ID_Transfer", "String_English"}, {"1", "", "old"}});
  PutStrings("Static/Config/B.txt", {{"ID", "ID_Transfer", "String_English"}, {"1", "", "new"}});
  TBLStringData t;
  ASSERT_TRUE(t.LoadString("Static/Config/A.txt", false, EM_Language::English, false));
  // The refusal is a false return without an exception, and the texts already loaded stay usable.
  EXPECT_FALSE(t.LoadString("Static/Config/B.txt", false, EM_Language::English, false));
  EXPECT_EQ(t.GetString(1), "old");
  // Clearing the flag is enough for a reload. Both files use id 1, and since a repeated id throws,
  // the old rows can't still be in the way when B.txt is read.
  t.SetIsLoadString(false);
  ASSERT_TRUE(t.LoadString("Static/Config/B.txt", false, EM_Language::English, false));
  EXPECT_EQ(t.GetString(1), "new");
}

TEST_F(StringsData, MissingTableFailsAndStaysUnloaded) {
  TBLStringData t;
  EXPECT_FALSE(t.LoadString("Static/Config/None.txt", false, EM_Language::English, false));
  EXPECT_FALSE(t.IsLoadString());
}

TEST_F(StringsData, MissingLanguageColumnGivesEmptyTextsAfterTheWarning) {
  PutStrings("Static/Config/M.txt", {{"ID", "ID_Transfer", "String_English"}, {"1", "", "one"}});
  TBLStringData t;
  // A missing language column does not fail the load. The rows are stored with empty texts, so a
  // lookup finds the id and gives no unknown-id warning.
  ASSERT_TRUE(t.LoadString("Static/Config/M.txt", false, EM_Language::Korean, false));
  EXPECT_TRUE(Warned("TBL:Static/Config/M.txt invalid title:String_Korean"));
  EXPECT_EQ(t.GetString(1), "");
  EXPECT_FALSE(Warned("GetString: 1"));  // the id is there, with an empty text
}

TEST_F(StringsData, TextTransformRemovesQuotesAndBreaksAtBars) {
  PutStrings("Static/Config/G.txt", {{"ID", "ID_Transfer", "String_English"}, {"1", "", "\"first|second\""}});
  auto* base = hybrid::CTBLInfo_Base::Inst();
  // The loads on the singleton take no language argument, so the column is chosen by this call and
  // must be set first.
  base->SetLanguage(EM_Language::English);
  ASSERT_TRUE(base->LoadString("Static/Config/G.txt"));
  EXPECT_EQ(base->GetString(1, 3), "first\nsecond");
  // The same file loads three times without a refusal, so each of these calls fills a store with
  // its own loaded state. Only GetString drops the quotes and turns the bar into a line break; the
  // other two getters return the cell as written.
  ASSERT_TRUE(base->LoadTblStatic("Static/Config/G.txt"));
  EXPECT_EQ(base->GetStringForTblStatic(1), "\"first|second\"");
  ASSERT_TRUE(base->LoadUIStatic("Static/Config/G.txt"));
  EXPECT_EQ(base->GetStringForUIStatic(1), "\"first|second\"");
  EXPECT_TRUE(base->IsLoadString(0));
  EXPECT_TRUE(base->IsLoadString(2));
  EXPECT_FALSE(base->IsLoadString(3));
}

TEST_F(StringsData, GameStoresApplyTheAuditFolder) {
  PutStrings("config/tbl/S.txt", {{"ID", "ID_Transfer", "String_English"}, {"1", "", "plain"}});
  PutStrings("config/tbl/IOS/S.txt", {{"ID", "ID_Transfer", "String_English"}, {"1", "", "audit"}});
  // With this mode set, the singleton's load of config/tbl/S.txt is answered from
  // config/tbl/IOS/S.txt. The direct load further down, with both flags false, still reads the
  // plain path.
  hybrid::TCFC::SetAtuditMode(hybrid::TCFC::EM_AuditMode::IOS);
  auto* base = hybrid::CTBLInfo_Base::Inst();
  base->SetLanguage(EM_Language::English);
  ASSERT_TRUE(base->LoadTblStatic("config/tbl/S.txt"));
  EXPECT_EQ(base->GetStringForTblStatic(1), "audit");
  TBLStringData noArea;
  ASSERT_TRUE(noArea.LoadString("config/tbl/S.txt", false, EM_Language::English, false));
  EXPECT_EQ(noArea.GetString(1), "plain");
}

}  // namespace
}  // namespace tables_test
