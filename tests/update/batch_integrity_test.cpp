// The digest lists of published versions: what reads as a list, and how the
// file-by-file batch and the archive batch check what they download
// against them, what a missing list means and what a list they cannot get
// means.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "batch_test_support.h"
#include "download_test_support.h"
#include "hybrid/update/batch/al_update_batch.h"
#include "hybrid/update/batch/al_update_batch_zip.h"
#include "hybrid/update/download/single_download_unit.h"
#include "hybrid/update/integrity/digest_list.h"
#include "hybrid/update/integrity/sha256_digest.h"
#include "hybrid/foundation/text_encoding.h"

namespace batch_integrity_test {

using batch_test::ReadFile;
using batch_test::UpdateFixture;
using batch_test::WriteFile;
using hybrid::DigestList;
namespace fs = std::filesystem;

// Gives the digest of the string's raw bytes as lower-case hex. The tests below use it both to
// write digest lists and to build expected error texts, so the fixed vectors in the next test are
// what ties these values to real SHA-256.
std::string Sha(const std::string& text) { return hybrid::Sha256Digest::Of(hybrid::AsBytes(text)); }

bool HasPart(const std::vector<std::string>& messages, const std::string& part) {
  for (const std::string& m : messages)
    if (m.find(part) != std::string::npos) return true;
  return false;
}

TEST(Sha256DigestOf, KnownVectorsAndStreamedBlocks) {
  EXPECT_EQ(Sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  hybrid::Sha256Digest streamed;
  const std::string text = "abc";
  // Feeding one byte per call checks that state carries over between Update calls: three calls
  // must give the same digest as one call with "abc".
  for (const char c : text) streamed.Update(reinterpret_cast<const std::uint8_t*>(&c), 1);
  EXPECT_EQ(streamed.HexDigest(), Sha("abc"));
}

struct ListCase {
  const char* text;
  bool reads;
  const char* errorPart;  // a part of the error when it does not read
};

TEST(DigestListParse, WhatReadsAndWhatIsDamaged) {
  const std::string a = Sha("a");
  std::string upper = Sha("b");
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Empty text reads as a list without entries, and blank lines and Windows line ends are
  // accepted. Line numbers in errors start at 1. The digest made by substr(1) has 63 hex digits
  // instead of 64. In the last case x\a.ab and x/a.ab are the same path once the separators are
  // unified, so the second line is a duplicate even though its digest differs.
  const std::vector<std::pair<std::string, ListCase>> cases = {
      {"", {"", true, ""}},
      {"x/a.ab\t" + a + "\r\n\r\n1.0.1.zip\t" + upper + "\n", {"", true, ""}},
      {"x/a.ab " + a + "\n", {"", false, "line 1: not \"path<TAB>digest\""}},
      {"x/a.ab\t" + a + "\textra\n", {"", false, "not \"path<TAB>digest\""}},
      {"ok\t" + a + "\nx/a.ab\t" + a.substr(1) + "\n", {"", false, "line 2: not a SHA-256"}},
      {"\t" + a + "\n", {"", false, "no path"}},
      {"x/a.ab\t" + a + "\nx\\a.ab\t" + Sha("other") + "\n", {"", false, "a second digest for x/a.ab"}},
  };
  for (const auto& [text, expected] : cases) {
    std::string error;
    const std::optional<DigestList> list = DigestList::Parse(text, &error);
    EXPECT_EQ(list.has_value(), expected.reads) << text;
    // The error text is looked at only for lists that must not read; for the others the test makes
    // no claim about it.
    if (!expected.reads) {
      EXPECT_NE(error.find(expected.errorPart), std::string::npos) << error;
    }
  }
  // Parse also works without an error pointer.
  const std::optional<DigestList> list = DigestList::Parse("x/a.ab\t" + a + "\r\nZ.zip\t" + upper + "\n");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Count(), 2u);
  // Find unifies separators in its argument too, so a path with a backslash finds the entry stored
  // with a slash.
  EXPECT_EQ(list->Find("x\\a.ab"), a);
  EXPECT_EQ(list->Find("Z.zip"), Sha("b"));  // compared in lower case
  EXPECT_EQ(list->Find("x/b.ab"), std::nullopt);
}

class BatchIntegrity : public UpdateFixture {
 protected:
  // Writes the digests of the contents given here, which need not be what the server hands out. A
  // test fakes a damaged file by passing the right content here and publishing another body with
  // PublishFile. A second call for the same version replaces its list.
  void PublishDigests(const std::string& version, const std::vector<std::pair<std::string, std::string>>& files) {
    std::string text;
    for (const auto& [path, content] : files) text += path + "\t" + Sha(content) + "\n";
    WriteFile(ServerRoot() + "/ab_ad/Res/Version/" + version + ".sha256", text);
  }
  std::string DigestUrl(const std::string& version) const { return DigestList::RemoteUrl(version); }
};

TEST_F(BatchIntegrity, FilesThatMatchTheirDigestsArePutInPlace) {
  // One file is new and one is in mode 1 inside a subfolder, so both modes and a nested path go
  // through the check.
  PublishList("1.0.1", Line("a.txt", 3, 0) + Line("sub/b.txt", 4, 1));
  PublishFile("1.0.1", "a.txt", "aaa");
  PublishFile("1.0.1", "sub/b.txt", "bbbb");
  PublishDigests("1.0.1", {{"a.txt", "aaa"}, {"sub/b.txt", "bbbb"}});
  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();
  EXPECT_EQ(ReadFile(Local("a.txt")), "aaa");
  EXPECT_EQ(ReadFile(Local("sub/b.txt")), "bbbb");
  // Two files were checked, yet the list is fetched once for the version and not once for each
  // file.
  EXPECT_EQ(Requests("/ab_ad/Res/Version/1.0.1.sha256"), 1u);
}

TEST_F(BatchIntegrity, FileWithTheRightLengthAndWrongBytesIsRetriedNeverKeptAndReported) {
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  WriteFile(Local("a.txt"), "old");
  PublishList("1.0.1", Line("a.txt", 3, 1) + Line("b.txt", 3, 0));
  // "AAA" has the 3 bytes the update list promises, so the length check passes and only the digest
  // can tell it from "aaa".
  PublishFile("1.0.1", "a.txt", "AAA");  // the server's copy was damaged
  PublishFile("1.0.1", "b.txt", "bbb");
  PublishDigests("1.0.1", {{"a.txt", "aaa"}, {"b.txt", "bbb"}});
  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_TRUE(batch.HasError());
  EXPECT_NE(batch.GetError()->find("a.txt \n Error: SHA-256 " + Sha("AAA") + " where " + Sha("aaa") +
                                   " was expected"),
            std::string::npos)
      << *batch.GetError();
  // The limit counts all attempts, the first one included, so the number of requests equals it
  // exactly.
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.1/a.txt"), static_cast<std::size_t>(hybrid::IDownloadUnit::m_iRepeatMax));
  // The local file still holds its earlier content because a body must pass the check before it
  // replaces anything.
  EXPECT_EQ(ReadFile(Local("a.txt")), "old");
  EXPECT_TRUE(download_test::PartFiles(Local("")).empty());
  EXPECT_TRUE(HasPart(warnings.messages, "the body is not kept"));
  // The history is read after Cleanup to see what a later run would find. A line for a.txt there
  // would make that run skip the file as finished.
  batch.Cleanup();
  EXPECT_EQ(ReadFile(HistoryPath()).find("a.txt"), std::string::npos);
}

TEST_F(BatchIntegrity, FileTheListDoesNotNameIsNotFetched) {
  PublishList("1.0.1", Line("a.txt", 3, 0) + Line("extra.txt", 3, 0));
  PublishFile("1.0.1", "a.txt", "aaa");
  PublishFile("1.0.1", "extra.txt", "xxx");
  PublishDigests("1.0.1", {{"a.txt", "aaa"}});
  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_TRUE(batch.HasError());
  EXPECT_NE(batch.GetError()->find("extra.txt \n Error: not in the digest list of 1.0.1"), std::string::npos)
      << *batch.GetError();
  // No request at all: a path without a digest is refused before the download, whereas a wrong
  // digest can only be seen once the body has arrived.
  EXPECT_EQ(Requests("/ab_ad/Res/1.0.1/extra.txt"), 0u);
  EXPECT_FALSE(fs::exists(Local("extra.txt")));
}

TEST_F(BatchIntegrity, EachVersionIsCheckedAgainstItsOwnListAndAMissingListLeavesItsVersionUnchecked) {
  // 1.0.1 has no list (404): its file is taken as it comes. 1.0.2 has one.
  PublishList("1.0.1", Line("old.txt", 3, 0));
  PublishFile("1.0.1", "old.txt", "any");
  PublishList("1.0.2", Line("new.txt", 3, 0));
  PublishFile("1.0.2", "new.txt", "new");
  PublishDigests("1.0.2", {{"new.txt", "new"}});
  hybrid::ALUpdateBatch batch;
  // Both versions run in one batch, so the missing list of 1.0.1 must neither fail the batch nor
  // switch off the check for 1.0.2.
  batch.AddUpdateVersions({"1.0.1", "1.0.2"});
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();
  EXPECT_EQ(ReadFile(Local("old.txt")), "any");
  EXPECT_EQ(ReadFile(Local("new.txt")), "new");
  EXPECT_EQ(Requests("/ab_ad/Res/Version/1.0.1.sha256"), 1u);  // a 404 is not retried
}

TEST_F(BatchIntegrity, AListThatCannotBeFetchedOrReadFailsTheBatchBeforeAnyFile) {
  struct Case {
    const char* fault;        // devserver fault on the digest list, or none
    const char* listText;     // the list on the server (nullptr: absent)
    const char* errorPart;
  };
  const std::string good = "a.txt\t" + Sha("aaa") + "\n";
  // Only a 404 means that a version has no list. A 403 or 503, a broken connection or a list that
  // does not parse leaves it unknown what the files should be, so the batch must fail instead of
  // going on unchecked. With fail=100 the fault outlasts the retries.
  const std::vector<Case> cases = {
      {"/ab_ad/Res/Version/1.0.1.sha256:fail=100,status=503", good.c_str(), "503"},
      {"/ab_ad/Res/Version/1.0.1.sha256:fail=100,status=403", good.c_str(), "403"},
      {nullptr, "a.txt\tnot-a-digest\n", "damaged digest list, line 1: not a SHA-256"},
      {"/ab_ad/Res/Version/1.0.1.sha256:reset=10", good.c_str(), "1.0.1.sha256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorPart);
    // SetUp runs once for the whole loop, so files and history left by one case would be seen by
    // the next.
    fs::remove_all(root_ + "/persistent");
    fs::remove_all(root_ + "/cache");
    // Faults stay active until cleared: without this the damaged list of the third case would
    // still be answered with 403. The request log is emptied as well, so the zero counts below
    // speak for this case alone.
    server_->ClearFaults();
    server_->ClearRequests();
    PublishList("1.0.1", Line("a.txt", 3, 0));
    PublishFile("1.0.1", "a.txt", "aaa");
    WriteFile(ServerRoot() + "/ab_ad/Res/Version/1.0.1.sha256", c.listText);
    if (c.fault) server_->AddFault(c.fault);
    hybrid::ALUpdateBatch batch;
    batch.AddUpdateVersions({"1.0.1"});
    // RunBatch returning true means only that the batch finished within the time limit; success or
    // failure is told by HasError.
    ASSERT_TRUE(RunBatch(batch));
    ASSERT_TRUE(batch.HasError());
    EXPECT_NE(batch.GetError()->find("Url : " + DigestUrl("1.0.1")), std::string::npos) << *batch.GetError();
    EXPECT_NE(batch.GetError()->find(c.errorPart), std::string::npos) << *batch.GetError();
    // The digest list comes first in the order of requests. When it fails, not even the update
    // list is asked for.
    EXPECT_EQ(Requests("/ab_ad/Res/Version/1.0.1.txt"), 0u);
    EXPECT_EQ(Requests("/ab_ad/Res/1.0.1/a.txt"), 0u);
    EXPECT_FALSE(fs::exists(Local("a.txt")));
    batch.Cleanup();
  }
}

TEST_F(BatchIntegrity, AListThatFailsTwiceAndThenArrivesStillChecks) {
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  PublishList("1.0.1", Line("a.txt", 3, 0));
  PublishFile("1.0.1", "a.txt", "AAA");
  PublishDigests("1.0.1", {{"a.txt", "aaa"}});
  // The first two requests fail and the third is answered, which gives the 3 requests counted
  // below.
  server_->AddFault("/ab_ad/Res/Version/1.0.1.sha256:fail=2,status=500");
  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1"});
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_TRUE(batch.HasError());
  // The served body is wrong on purpose: a digest error can arise only if the list that arrived
  // late was really used. A batch that had gone on without it would have accepted "AAA".
  EXPECT_NE(batch.GetError()->find("SHA-256"), std::string::npos) << *batch.GetError();
  EXPECT_EQ(Requests("/ab_ad/Res/Version/1.0.1.sha256"), 3u);
  EXPECT_FALSE(fs::exists(Local("a.txt")));
  EXPECT_TRUE(HasPart(warnings.messages, "the body is not kept"));
}

TEST_F(BatchIntegrity, ArchiveIsCheckedAgainstItsLine) {
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  struct Case {
    const char* served;
    bool listed;
    const char* errorPart;  // nullptr: success
  };
  const std::string archive = download_test::Pattern(70000);
  // Both archives are 70000 bytes long, so the damaged one passes the length check and has to be
  // caught by its digest.
  const std::string damaged = download_test::Pattern(70000, 1);
  const std::vector<Case> cases = {
      {"good", true, nullptr},
      {"damaged", true, "SHA-256"},
      {"good", false, "1.0.2.zip is not in the digest list of 1.0.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.served) + (c.listed ? " listed" : " unlisted"));
    server_->ClearRequests();
    // The first case succeeds and leaves its archive here, which would break the later checks that
    // no archive exists.
    fs::remove(root_ + "/persistent/1.0.2.zip");
    WriteFile(ServerRoot() + "/ab_ad/Res/1.0.2.zip", std::string(c.served) == "good" ? archive : damaged);
    // In the unlisted case the version does have a digest list, but without a line for the
    // archive. That is an error, unlike a version with no list at all, which the next test covers.
    if (c.listed)
      PublishDigests("1.0.2", {{"a.txt", "aaa"}, {"1.0.2.zip", archive}});
    else
      PublishDigests("1.0.2", {{"a.txt", "aaa"}});
    hybrid::ALUpdateBatchZip batch;
    batch.AddUpdateVersion("1.0.2", static_cast<std::int64_t>(archive.size()));
    ASSERT_TRUE(RunBatch(batch));
    if (!c.errorPart) {
      ASSERT_FALSE(batch.HasError()) << *batch.GetError();
      EXPECT_EQ(ReadFile(root_ + "/persistent/1.0.2.zip"), archive);
    } else {
      ASSERT_TRUE(batch.HasError());
      EXPECT_NE(batch.GetError()->find(c.errorPart), std::string::npos) << *batch.GetError();
      EXPECT_FALSE(fs::exists(root_ + "/persistent/1.0.2.zip"));
      // A refused body must not stay behind under a temporary name either.
      EXPECT_TRUE(download_test::PartFiles(root_ + "/persistent").empty());
      if (std::string(c.served) == "damaged") {
        EXPECT_TRUE(HasPart(warnings.messages, "the body is not kept"));
      }
    }
    batch.Cleanup();
  }
}

TEST_F(BatchIntegrity, ArchiveWithoutADigestListIsTakenUnchecked) {
  WriteFile(ServerRoot() + "/ab_ad/Res/1.0.2.zip", "zip bytes");
  hybrid::ALUpdateBatchZip batch;
  // The 9 is the byte length of "zip bytes", so the length check passes and the missing digest
  // list is the only thing out of the ordinary.
  batch.AddUpdateVersion("1.0.2", 9);
  ASSERT_TRUE(RunBatch(batch));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();
  EXPECT_EQ(ReadFile(root_ + "/persistent/1.0.2.zip"), "zip bytes");
  // The list was asked for, so the archive is accepted because the server has none and not because
  // the check was skipped.
  EXPECT_EQ(Requests("/ab_ad/Res/Version/1.0.2.sha256"), 1u);
}

}  // namespace batch_integrity_test
