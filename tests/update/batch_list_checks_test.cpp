// What an update batch makes of lists and files that are not what they
// claim: malformed list lines, unknown modes, files of another length than
// their list gives, and non-ASCII paths read back from the history.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "batch_test_support.h"
#include "download_test_support.h"
#include "hybrid/update/batch/al_update_batch.h"
#include "hybrid/update/batch/al_update_batch_zip.h"
#include "hybrid/update/batch/al_update_utils.h"

namespace batch_list_checks_test {

using batch_test::ReadFile;
using batch_test::UpdateFixture;
using batch_test::WriteFile;
using hybrid::ALUpdateUtils;
namespace fs = std::filesystem;

bool AnyContains(const std::vector<std::string>& messages, const std::string& part) {
  for (const std::string& m : messages)
    if (m.find(part) != std::string::npos) return true;
  return false;
}

TEST(UpdateListText, TextWithoutAMarkIsUtf8) {
  const std::string utf8 = "\xe5\x9b\xbe.txt";  // "图.txt"
  EXPECT_EQ(ALUpdateUtils::GetFileText(hybrid::AsBytes(utf8)), utf8);
  // The three bytes EF BB BF are the UTF-8 byte order mark. It has to be stripped, or it would
  // become part of the first path in the list.
  EXPECT_EQ(ALUpdateUtils::GetFileText(hybrid::AsBytes("\xef\xbb\xbf" + utf8)), utf8);
}

struct MalformedLine {
  const char* text;
  const char* warning;  // a part of the logged line
};

class UpdateListMalformed : public ::testing::TestWithParam<MalformedLine> {};

TEST_P(UpdateListMalformed, IsLoggedWithFileAndLineNumber) {
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  // The malformed line is the third one, after a good line and an empty one.
  const std::string text = std::string("good.txt\t4\t0\n\n") + GetParam().text + "\nlast.txt\t1\t1\n";
  std::optional<std::string> unknownMode;
  const auto units = ALUpdateUtils::ParseUpdateFile(text, "Version/1.0.1.txt", &unknownMode);
  // At least two, because the test leaves open whether a malformed line still yields a unit. The
  // first and last units show that parsing carries on past it.
  ASSERT_GE(units.size(), 2u);
  EXPECT_EQ(units.front().m_szPath, "good.txt");
  EXPECT_EQ(units.back().m_szPath, "last.txt");
  // Exactly one warning: the empty line is skipped silently and one bad line is not reported
  // twice.
  ASSERT_EQ(warnings.messages.size(), 1u);
  EXPECT_NE(warnings.messages[0].find("Version/1.0.1.txt:3:"), std::string::npos) << warnings.messages[0];
  EXPECT_NE(warnings.messages[0].find(GetParam().warning), std::string::npos) << warnings.messages[0];
}

// Fields are split at tabs only, so the first case is a single field and gets its own message
// about spaces. Modes are numbers: the word "modify" is refused although mode 1 means just that,
// and "3" lies just past the known modes 0 to 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateListMalformed,
    ::testing::Values(MalformedLine{"spaced.txt 4 0", "spaces instead of tabs"},
                      MalformedLine{"two.txt\t4", "found 2 field(s)"},
                      MalformedLine{"four.txt\t4\t0\t9", "found 4 field(s)"},
                      MalformedLine{"\t4\t0", "empty path"},
                      MalformedLine{"size.txt\tfour\t0", "length \"four\" of size.txt is not a byte count"},
                      MalformedLine{"mode.txt\t4\tmodify", "unknown update mode \"modify\""},
                      MalformedLine{"end.txt\t4\t3", "unknown update mode \"3\""}));

TEST(UpdateListChecked, ModesAndLengthsThatReadAreKeptAndWindowsLineEndsAreFine) {
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  std::optional<std::string> unknownMode;
  // The carriage return ends up next to the mode, the last field, so it has to be removed before
  // the mode is read. A length of 0 is valid, as the deletion in the third line shows.
  const auto units = ALUpdateUtils::ParseUpdateFile("a\t1\t0\r\nb\t22\t1\r\nc\t0\t2\r\n", "list", &unknownMode);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[1].m_iFileLength, 22);
  EXPECT_EQ(units[1].m_eUpdateMode, hybrid::EUpdateMode::eMode_Modify);
  EXPECT_EQ(units[2].m_eUpdateMode, hybrid::EUpdateMode::eMode_Delete);
  // The out parameter stays empty unless a mode is unknown, so a caller can test it to tell
  // whether the list is usable.
  EXPECT_FALSE(unknownMode);
  EXPECT_TRUE(warnings.messages.empty());
}

class BatchListChecks : public UpdateFixture {};

TEST_F(BatchListChecks, UnknownModeFailsTheBatchBeforeAnythingIsTouched) {
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  WriteFile(Local("old.txt"), "old");
  // The bad mode stands in the second line, after a good one. The whole list therefore has to be
  // parsed before the first download starts, or new.txt would already have been fetched.
  PublishList("1.0.1", Line("new.txt", 3, 0) + Line("old.txt", 0, 5));
  PublishFile("1.0.1", "new.txt", "new");
  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_TRUE(batch.HasError());
  EXPECT_NE(batch.GetError()->find("1.0.1.txt:2: unknown update mode \"5\" for old.txt"), std::string::npos)
      << *batch.GetError();
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.1/new.txt"), 0u);
  EXPECT_FALSE(fs::exists(Local("new.txt")));
  // The file named by the bad line is neither deleted nor replaced, since its mode does not say
  // what to do with it.
  EXPECT_EQ(ReadFile(Local("old.txt")), "old");
  EXPECT_TRUE(AnyContains(warnings.messages, "unknown update mode"));
}

TEST_F(BatchListChecks, FileOfAnotherLengthIsRetriedNotKeptAndReported) {
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  WriteFile(Local("short.txt"), "previous");
  // The list promises 5 bytes for both files, but the server has only 3 for short.txt. No digest
  // list is published, so the length is the only check that can catch it.
  PublishList("1.0.1", Line("short.txt", 5, 1) + Line("right.txt", 5, 0));
  PublishFile("1.0.1", "short.txt", "abc");
  PublishFile("1.0.1", "right.txt", "right");
  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_TRUE(batch.HasError());
  EXPECT_NE(batch.GetError()->find("short.txt \n Error: received 3 bytes where 5 were expected"), std::string::npos)
      << *batch.GetError();
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.1/short.txt"), static_cast<std::size_t>(hybrid::IDownloadUnit::m_iRepeatMax));
  // The wrong body never replaced the file, and no partial file is left.
  EXPECT_EQ(ReadFile(Local("short.txt")), "previous");
  EXPECT_TRUE(download_test::PartFiles(Local("")).empty());
  EXPECT_TRUE(AnyContains(warnings.messages, "received 3 bytes where 5 were expected"));
  // Not recorded as finished: a rerun fetches it again.
  batch.Cleanup();
  EXPECT_EQ(ReadFile(HistoryPath()).find("short.txt"), std::string::npos);
}

TEST_F(BatchListChecks, ArchiveOfAnotherLengthThanTheVersionListIsAFailedDownload) {
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  WriteFile(ServerRoot() + "/ab_ad/Res/1.0.2.zip", "cut");
  hybrid::ALUpdateBatchZip batch;
  // The expected size is handed over by the caller, here 4096 bytes against the 3 that are served.
  batch.AddUpdateVersion("1.0.2", 4096);
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_TRUE(batch.HasError());
  EXPECT_NE(batch.GetError()->find("received 3 bytes where 4096 were expected"), std::string::npos)
      << *batch.GetError();
  EXPECT_FALSE(fs::exists(root_ + "/persistent/1.0.2.zip"));
}

TEST_F(BatchListChecks, NonAsciiPathFinishedInTheHistoryIsNotFetchedAgain) {
  const std::string name = "\xe5\x9b\xbe.txt";  // "图.txt"
  PublishList("1.0.1", Line(name, 3, 0) + Line("rest.txt", 4, 0));
  PublishFile("1.0.1", name, "pic");
  PublishFile("1.0.1", "rest.txt", "rest");
  WriteFile(Local(name), "pic");
  // The header carries the version being updated to, so the history is resumed and not restarted.
  // The name must match the path in the list byte for byte; reading either one in another encoding
  // would fetch the file again.
  WriteFile(HistoryPath(), "1.0.1:2\n" + name + "\n");
  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.1/rest.txt"), 1u);
  // All requests are counted instead of those for one name, because a fetch under a differently
  // escaped address could slip past a search by name.
  EXPECT_EQ(server_->Requests().size(), 3u);  // the digest list, the list and rest.txt only
  // The update list, the file finished earlier and rest.txt make 3. The request for the digest
  // list is not a work item.
  EXPECT_EQ(batch.GetUpdateCount(), 3);
}

TEST_F(BatchListChecks, NamesWithHashQuestionMarkSpaceOrPercentAreFetchedAsThemselves) {
  // In a URL a # starts the fragment, a ? starts the query and a % starts an escape, so each of
  // these has to be escaped to reach the server as part of the path.
  const std::vector<std::string> names{"a#b.txt", "q?x=1.txt", "sp ace/x y.txt", "100%.txt", "\xe5\x9b\xbe.txt"};
  std::string list;
  for (const std::string& name : names) {
    // The prefix "content: " is 9 bytes long and size() counts bytes, not characters: the last
    // name has 7 bytes, which makes a length of 16.
    list += Line(name, name.size() + 9, 0);
    PublishFile("1.0.1", name, "content: " + name);
  }
  // What a fetch of the unescaped addresses would have got instead.
  PublishFile("1.0.1", "a", "the wrong file");
  PublishFile("1.0.1", "q", "the wrong file");
  PublishList("1.0.1", list);
  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();
  // Comparing contents also shows that the local files keep their plain names; the escaping
  // applies to the address only.
  for (const std::string& name : names) EXPECT_EQ(ReadFile(Local(name)), "content: " + name) << name;
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.1/a"), 1u);  // "a#b.txt" only, never "a"
}

}  // namespace batch_list_checks_test
