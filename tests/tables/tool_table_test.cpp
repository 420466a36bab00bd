// The hybrid-table program, run as a separate process on fixture files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "hybrid/foundation/log/tcfc_helpers.h"
#include "hybrid/tables/brief/tbl_file_brief.h"
#include "hybrid/tables/brief/tbl_loader_mgr.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/loader/tbl_loader.h"
#include "tests/host/program_run_support.h"
#include "tests/tables/tables_test_support.h"

namespace tables_test {
namespace {

using ToolRun = program_run_support::ProgramRun;

// Drives the built hybrid-table binary as a user would: a test writes fixture files under dir_,
// joins a command line as one string and checks exit code, stdout and stderr. Some tests then read
// the tool's output back in this process through the hybrid classes. The two processes share
// nothing but files, so both have to work on the same folders, which Deployment() names for the
// tool.
class ToolTable : public TablesFixture {
 protected:
  // The base fixture goes first. A failed ASSERT in SetUp makes gtest skip the test body, so a
  // missing binary gives one clear message instead of a row of wrong exit codes.
  void SetUp() override {
    TablesFixture::SetUp();
    ASSERT_TRUE(std::filesystem::exists(std::string(HYBRID_BINARY_DIR) + "/hybrid-table"))
        << "build the hybrid-table program first";
  }

  // Runs hybrid-table with the arguments (each quoted by the caller where
  // needed); stdout and stderr are captured separately.
  ToolRun Tool(const std::string& args) {
    // Every run in a test names the same stderr.txt, so runs have to follow one another and not
    // overlap.
    return program_run_support::RunProgram(std::string(HYBRID_BINARY_DIR) + "/hybrid-table " + args,
                                           std::string(dir_ / "stderr.txt"));
  }
  // Returns the path already in single quotes, ready to append to a command but not usable as a
  // file path. A name that itself holds a single quote would break the command.
  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ / ("fixtures/" + name);
    WriteFile(path, bytes);
    return "'" + path + "'";
  }
  // Begins with a space, so it can be appended straight after the last argument.
  std::string Deployment() const {
    return " --data '" + (dir_ / "data") + "' --packaged '" + (dir_ / "packaged") + "' --persistent '" +
           (dir_ / "persistent") + "' --cache '" + (dir_ / "cache") + "'";
  }
};

TEST_F(ToolTable, DumpJsonGivesColumnsAndRecordsInOrder) {
  // The doubled tab in the title makes no empty column, the //x line yields no record, and the
  // short row for id 2 is filled up with an empty Note. A // inside a cell stays in the dump.
  const std::string f = Put("t.txt", Utf16("ID\t\tName\tNote\r\n1\tone\t12 //c\r\n//x\r\n2\t名\r\n", true));
  const ToolRun r = Tool("dump " + f);
  ASSERT_EQ(r.code, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["columns"], nlohmann::json::parse(R"(["ID","Name","Note"])"));
  EXPECT_EQ(doc["records"], nlohmann::json::parse(R"([["1","one","12 //c"],["2","名",""]])"));
}

TEST_F(ToolTable, DumpTsvAndTheBaseLoader) {
  const std::string f = Put("c.txt", Utf16("//first line comment\nID\tV\n1\ta\n", true));
  const ToolRun full = Tool("dump " + f + " --format tsv");
  ASSERT_EQ(full.code, 0) << full.err;
  EXPECT_EQ(full.out, "ID\tV\n1\ta\n");
  const ToolRun base = Tool("dump " + f + " --base");
  ASSERT_EQ(base.code, 0) << base.err;
  // The base loader has no title when the first line is a comment.
  EXPECT_EQ(nlohmann::json::parse(base.out), nlohmann::json::parse(R"({"columns":[],"records":[[],[]]})"));
}

TEST_F(ToolTable, GetPrintsTheLookupOrExitsOne) {
  // Row 5 holds "12 //note" in V and nothing in W. A plain get cuts V at the //, which leaves "12
  // " with its trailing space.
  const std::string f = Put("g.txt", Utf16("ID\tV\tW\n5\t12 //note\t\n6\tsix\tx\n", true));
  ToolRun r = Tool("get " + f + " --id 5 --col V");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "12 \n");
  r = Tool("get " + f + " --id 6 --col W");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "x\n");
  // An empty cell counts as no result: exit code 1 and no blank line on stdout.
  r = Tool("get " + f + " --id 5 --col W");  // empty cell
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  r = Tool("get " + f + " --id 7 --col V");  // no such record
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("has no record with id 7"), std::string::npos) << r.err;
  r = Tool("get " + f + " --id 5 --col Nope");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("has no column \"Nope\" (columns: ID, V, W)"), std::string::npos) << r.err;
  r = Tool("get " + f + " --id 5 --col V --base");  // whole cell
  EXPECT_EQ(r.out, "12 //note\n");
}

// The exit codes tell the failures apart: 2 for a wrong command line, 3 for an input that cannot
// be read, 4 for one that was read but is no valid table.
TEST_F(ToolTable, BadInputGivesClearErrorsAndExitCodes) {
  ToolRun r = Tool("dump '" + (dir_ / "missing.txt") + "'");
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos);

  r = Tool("dump " + Put("dup.txt", Utf16("ID\tV\tID\n1\t2\t3\n", true)));
  EXPECT_EQ(r.code, 4);
  EXPECT_NE(r.err.find("not a valid table"), std::string::npos);
  EXPECT_NE(r.err.find("the column \"ID\" is named twice"), std::string::npos) << r.err;

  r = Tool("dump " + Put("notitle.txt", Utf16("//only a comment\r\n", true)));
  EXPECT_EQ(r.code, 4);

  r = Tool("dump " + Put("empty.txt", ""));
  EXPECT_EQ(r.code, 4);

  // An odd byte count is no UTF-16 text: refused, not read with U+FFFD.
  r = Tool("dump " + Put("odd.txt", Utf16("ID\n1", true) + "x") + " --format tsv");
  // Four characters at two bytes each plus the two-byte mark make 10 bytes; the added x makes 11.
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("not valid UTF-16 little-endian text after its byte-order mark"), std::string::npos) << r.err;

  EXPECT_EQ(Tool("").code, 2);
  EXPECT_EQ(Tool("dump").code, 2);
  // The test creates no file x, yet the code is 2 and not 3: arguments are checked before the
  // input is opened.
  EXPECT_EQ(Tool("dump x --format xml").code, 2);
  EXPECT_EQ(Tool("get x --id notanumber --col V").code, 2);
  EXPECT_EQ(Tool("frobnicate").code, 2);
  EXPECT_EQ(Tool("--help").code, 0);
}

TEST_F(ToolTable, LocalVersionRoundTrip) {
  const std::string path = dir_ / "persistent/ab_ad/LocalVersion.txt";
  // The test has written no version file yet; get answers 0.0.0 with exit code 0 instead of
  // failing.
  ToolRun r = Tool("localver get '" + path + "'" + Deployment());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "0.0.0\n");
  r = Tool("localver set '" + path + "' 1.2.3" + Deployment());
  EXPECT_EQ(r.code, 0) << r.err;
  r = Tool("localver get '" + path + "'" + Deployment());
  EXPECT_EQ(r.out, "1.2.3\n");
  // The file is the layer's own format: the same process reads it back.
  EXPECT_EQ(hybrid::CFileMiddle::ParseLocalVer(path), "1.2.3");
}

TEST_F(ToolTable, BriefOfASourceTable) {
  const std::string src = Res("config/tbl/Hero.txt");
  WriteFile(src, Utf16("ID\tV\r\n1\ta\r\n2\tb\r\n", true));
  const ToolRun r = Tool("brief '" + src + "' --id-col ID" + Deployment());
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  // Stdout is the written path plus a newline, so the last character is dropped. The check for
  // empty output comes first because size() - 1 would wrap round at zero.
  EXPECT_TRUE(std::filesystem::exists(r.out.substr(0, r.out.size() - 1)));

  // The brief reads back through the layer: lines, digest and dictionary.
  auto brief = hybrid::CTBLFileBrief::Parse(hybrid::CTBLFileBrief::_GetSerizPath(src));
  ASSERT_NE(brief, nullptr);
  EXPECT_EQ(brief->FilePath(), src);
  // The title counts as a line here: one title and two records make 3.
  EXPECT_EQ(brief->LineCount(), 3);
  // The digest is taken over the text as UTF-8 with its byte-order mark, not over the UTF-16 bytes
  // of the source file.
  EXPECT_EQ(brief->MD5(), hybrid::TCFC::getMD5Str("\xEF\xBB\xBF" "ID\tV\r\n1\ta\r\n2\tb\r\n"));
  EXPECT_EQ(brief->GetIdxByID(2, 1), 2);
  // With the converted copy the tool writes, the brief-backed loader of the
  // layer answers records.
  const ToolRun copy = Tool("convert '" + src + "'" + Deployment());
  ASSERT_EQ(copy.code, 0) << copy.err;
  hybrid::CTBLLoader* loader = hybrid::CTBLLoaderMgr::Inst()->GetLoader("config/tbl/Hero.txt", false);
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->GetColIdxByName("V"), 1);
  const int second = loader->GetLineIndexByBriefDict(2, 1);
  // The loader leaves the title out of its count, so the record at brief index 2 is at index 1
  // here.
  ASSERT_EQ(second, 1);
  ASSERT_NE(loader->GetLineByIndex(second), nullptr);
  EXPECT_EQ(loader->GetLineByIndex(second)->vCells, (std::vector<std::string>{"2", "b"}));

  const ToolRun bad = Tool("brief '" + src + "' --id-col Nope" + Deployment());
  EXPECT_EQ(bad.code, 4);  // a check of the dictionary build
  const ToolRun missing = Tool("brief '" + (dir_ / "none.txt") + "' --id-col ID" + Deployment());
  EXPECT_EQ(missing.code, 3);
}

TEST_F(ToolTable, ConvertAndMerge) {
  const std::string src = Res("config/tbl/Item.txt");
  WriteFile(src, Utf16("ID\tV\r\n1\ta\r\n", true));
  ToolRun r = Tool("convert '" + src + "'" + Deployment());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(r.out.substr(0, r.out.size() - 1)));
  // This path is no resource path and the file is never written. Code 1 instead of 3 shows that
  // the location is refused before any read.
  r = Tool("convert '" + (dir_ / "outside.txt") + "'" + Deployment());
  EXPECT_EQ(r.code, 1);

  WriteFile(Res("config/msgDef/Msg.txt"), "msg text");
  const std::string out = dir_ / "merged.txt";
  r = Tool("merge --out '" + out + "'" + Deployment());
  ASSERT_EQ(r.code, 0) << r.err;
  // With no inputs named, merge finds Msg.txt by itself and prints how many files it merged; the
  // table Item.txt is not among them.
  EXPECT_EQ(r.out, "1\n");
  EXPECT_TRUE(std::filesystem::exists(out));

  // Merged into the layer's own place, both outputs read back through the
  // layer in asset-bundle mode: the table from its converted copy, the
  // special configuration from the merged file.
  r = Tool("merge" + Deployment());
  ASSERT_EQ(r.code, 0) << r.err;
  // Has to follow the merge, because this process sees only what the tool has already left on
  // disk.
  ASSERT_TRUE(hybrid::CFileMiddle::BuildDictionaries(true));
  hybrid::CTBLLoader table;
  ASSERT_TRUE(table.LoadFromFile("config/tbl/Item.txt", true, true, false, false, false).has_value());
  EXPECT_EQ(table.GetLineCount(), 1);
  // Selects the current line, from which GetStringByName then reads.
  ASSERT_TRUE(table.GoToLineByID(1));
  std::string v;
  EXPECT_TRUE(table.GetStringByName("V", v));
  EXPECT_EQ(v, "a");
  EXPECT_EQ(hybrid::CFileMiddle::LoadFromFile("config/msgDef/Msg.txt"), "msg text");
}

TEST_F(ToolTable, MergeWithAMissingInputWritesNothing) {
  const std::string msg = Res("config/msgDef/Msg.txt");
  WriteFile(msg, "msg text");
  const std::string out = dir_ / "merged.txt";
  const std::string missing = Res("config/msgDef/Gone.txt");
  // The good input comes first, so output written while still going through the inputs would leave
  // a partial file behind.
  ToolRun r = Tool("merge '" + msg + "' '" + missing + "' --out '" + out + "'" + Deployment());
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("missing " + missing), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));

  // An older merged file stays as it was.
  WriteFile(out, "older");
  r = Tool("merge '" + missing + "' '" + msg + "' --out '" + out + "'" + Deployment());
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(ReadFile(out), "older");

  // With all inputs present, the existing output is replaced.
  r = Tool("merge '" + msg + "' --out '" + out + "'" + Deployment());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(ReadFile(out), "older");
}

}  // namespace
}  // namespace tables_test
