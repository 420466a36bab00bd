// Saving the common configuration: the exact UTF-16 LE file, the round trip,
// the channel's server list, the folder and failure handling.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/channel/config_test_support.h"

namespace config_test {
namespace {

using hybrid::CConfigSplit;
using hybrid::EM_Language;

// ASCII text as UTF-16 LE bytes (no byte-order mark).
std::string A(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    // The low byte comes first and the high byte of an ASCII character is 0. This does not hold
    // for other text, so the Chinese names in kSavedFile are spelled out: 一 is U+4E00, stored as
    // 00 4E.
    out.push_back('\0');
  }
  return out;
}

// The file SaveConfig_Common writes for the state FillState() sets, spelled
// out byte by byte.
const std::string kSavedFile = std::string("\xFF\xFE") + A("[Server]\n") +
                               A("1-") + std::string("\x00\x4E\x3A\x53", 4) /* 一区 */ + A("-") +
                               std::string("\x68\x66\xE6\x66", 4) /* 晨曦 */ + A("-10.0.0.1-8001-9-http://n/1\n") +
                               A("2-B-null-h2-8002-0-u\n") + A("\n") + A("[Language]\n2\n") + A("[Agreement]\n1\n") +
                               A("[IsDeepLink]\n1\n") + A("[DeepLinkValue]\n4\n") + A("\n");

// FillState() and kSavedFile describe the same configuration, one in memory and one as bytes. A
// change to either needs the matching change in the other, since many tests compare the saved file
// with the constant.
class ConfigSaveTest : public ConfigFixture {
 protected:
  void FillState() {
    auto& c = Config();
    c.m_mapServerData.Add(1, MakeServer(1, "一区", "晨曦", "10.0.0.1", 8001, 9, "http://n/1"));
    // This server has no name at all, and the file shows it as the word "null".
    c.m_mapServerData.Add(2, MakeServer(2, "B", std::nullopt, "h2", 8002, 0, "u"));
    c.Language(EM_Language::English);
    c.IsReadAgreement(true);
    c.IsDeepLink(true);
    c.DeepLinkValue(4);
  }
};

TEST_F(ConfigSaveTest, WritesTheExactUtf16File) {
  FillState();
  // With false the stored servers are written as they are; with true they are first replaced by
  // the channel's list.
  Config().SaveConfig_Common(false);
  EXPECT_EQ(ReadFile(SplitFile()), kSavedFile);
  // Nothing is left beside it.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(ConfigDir())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"Config_CommonSplit.txt"}));
}

TEST_F(ConfigSaveTest, TheHandWrittenFileReadsBackToTheSameState) {
  WriteResource("[Server]\n100-R-R-r-1-0-u\n");
  WriteFile(SplitFile(), kSavedFile);
  Config().LoadConfig_Common();

  // The resource holds a server of its own, so a file that failed to parse would show up here and
  // in the ids instead of passing unnoticed.
  EXPECT_FALSE(Config().IsFromStatic());
  EXPECT_EQ(ServerIds(), (std::vector<int>{1, 2}));
  auto s1 = Config().ServerMap().Find(1);
  EXPECT_EQ(s1->AreaName, "一区");
  EXPECT_EQ(s1->strServerName, "晨曦");
  EXPECT_EQ(s1->ip, "10.0.0.1");
  EXPECT_EQ(s1->port, 8001);
  EXPECT_EQ(s1->nState, 9);
  EXPECT_EQ(s1->NotifyUrl, "http://n/1");
  // The missing name returns as the text "null", not as an absent value. The next save writes the
  // same word either way, so the file does not change although the record does.
  EXPECT_EQ(Config().ServerMap().Find(2)->strServerName, "null");
  EXPECT_EQ(Config().Language(), EM_Language::English);
  EXPECT_TRUE(Config().IsReadAgreement());
  EXPECT_TRUE(Config().IsDeepLink());
  EXPECT_EQ(Config().DeepLinkValue(), 4);

  // Saved again, the file is the same, byte for byte.
  Config().SaveConfig_Common(false);
  EXPECT_EQ(ReadFile(SplitFile()), kSavedFile);
}

TEST_F(ConfigSaveTest, SaveThenLoadRoundTrip) {
  WriteResource("[Server]\n100-R-R-r-1-0-u\n");
  auto& c = Config();
  // The ids are deliberately out of numeric order, so a list sorted on saving or loading would be
  // noticed. The other fields derive from the id: 30 gives port 9030 and state 30 % 16 = 14.
  for (int id : {30, 10, 20}) {
    c.m_mapServerData.Add(id, MakeServer(id, "Area" + std::to_string(id), "S" + std::to_string(id),
                                         "h" + std::to_string(id), 9000 + id, id % 16, "http://u/" + std::to_string(id)));
  }
  c.Language(EM_Language::Korean);
  c.IsReadAgreement(false);
  c.IsDeepLink(true);
  // The largest 32-bit signed value, which has to pass through text and back without overflow.
  c.DeepLinkValue(2147483647);
  c.SaveConfig_Common(false);
  const std::string first = ReadFile(SplitFile());

  // Both shared objects are dropped before loading. Otherwise the values set above could still be
  // in memory and the checks would pass without the file being read.
  CConfigSplit::Destroy();
  hybrid::CTBLInfo_BaseStatic::Destroy();
  Config().LoadConfig_Common();
  EXPECT_EQ(ServerIds(), (std::vector<int>{30, 10, 20}));
  for (int id : {30, 10, 20}) {
    auto s = Config().ServerMap().Find(id);
    EXPECT_EQ(s->AreaName, "Area" + std::to_string(id));
    EXPECT_EQ(s->strServerName, "S" + std::to_string(id));
    EXPECT_EQ(s->ip, "h" + std::to_string(id));
    EXPECT_EQ(s->port, 9000 + id);
    EXPECT_EQ(s->nState, id % 16);
    EXPECT_EQ(s->NotifyUrl, "http://u/" + std::to_string(id));
  }
  EXPECT_EQ(Config().Language(), EM_Language::Korean);
  EXPECT_FALSE(Config().IsReadAgreement());
  EXPECT_TRUE(Config().IsDeepLink());
  EXPECT_EQ(Config().DeepLinkValue(), 2147483647);
  Config().SaveConfig_Common(false);
  EXPECT_EQ(ReadFile(SplitFile()), first);
}

TEST_F(ConfigSaveTest, WithFtpSuccessTheChannelsServersReplaceTheStoredOnes) {
  FakeChannel channel;
  // Neither id is among those of FillState(), and 5 stands before 3, so the checks show both that
  // the list was replaced and that the channel's order was kept.
  channel.servers = {{5, MakeServer(5, "C", "Chan#7", "c5", 1, 8, "u5")},
                     {3, MakeServer(3, "C", std::nullopt, "c3", 1, 0, "u3")}};
  channel.loadTranslator = true;
  // The number after "#" in "Chan#7" selects this entry, so the file gets "Dawn" instead of the
  // raw name.
  channel.translations[7] = "Dawn";
  hybrid::ConfigChannelLink::Set([&] { return &channel; });
  FillState();

  Config().SaveConfig_Common(true);
  EXPECT_EQ(ServerIds(), (std::vector<int>{5, 3}));
  EXPECT_EQ(Config().ServerMap().Find(5), channel.servers[0].second);  // the same record
  const std::string text = hybrid::DecodeTextWithByteOrderMark(hybrid::AsBytes(ReadFile(SplitFile())));
  // Only the servers come from the channel. Language, agreement and the deep-link settings are
  // still those of FillState().
  EXPECT_EQ(text,
            "[Server]\n5-C-Dawn-c5-1-8-u5\n3-C-null-c3-1-0-u3\n\n[Language]\n2\n[Agreement]\n1\n"
            "[IsDeepLink]\n1\n[DeepLinkValue]\n4\n\n");
}

TEST_F(ConfigSaveTest, WithoutSuccessTheStoredServersAreWritten) {
  FakeChannel channel;
  channel.servers = {{5, MakeServer(5, "C", "c", "c5", 1, 8, "u5")}};
  hybrid::ConfigChannelLink::Set([&] { return &channel; });
  FillState();
  Config().SaveConfig_Common(false);
  // The channel offers server 5, but without success it is neither written nor taken into memory.
  EXPECT_EQ(ServerIds(), (std::vector<int>{1, 2}));
  EXPECT_EQ(ReadFile(SplitFile()), kSavedFile);
}

TEST_F(ConfigSaveTest, WithoutAChannelTheStoredServersAreKept) {
  FillState();
  LogCapture errors(host::LogType::Error);
  // Success is reported, yet there is no channel to ask. The list must not be emptied in that
  // case; one error is logged and the stored servers are saved.
  Config().SaveConfig_Common(true);
  EXPECT_EQ(ServerIds(), (std::vector<int>{1, 2}));
  EXPECT_EQ(ReadFile(SplitFile()), kSavedFile);
  EXPECT_EQ(errors.messages.size(), 1u);
}

TEST_F(ConfigSaveTest, AServerTheFormatCannotHoldIsLeftOut) {
  FillState();
  Config().m_mapServerData.Add(3, MakeServer(3, "", "x", "h3", 1, 0, "u"));            // empty area
  Config().m_mapServerData.Add(4, MakeServer(4, "D", "x", "game-4.example", 1, 0, "u"));  // "-" in the address
  LogCapture errors(host::LogType::Error);
  // Fields are not escaped, so a "-" inside one shifts all that follow.
  // "4-D-x-game-4.example-1-0-u" would split into eight fields with "4.example" as the port, and
  // one bad port makes the reader give up the whole file. Such a server is skipped with one error
  // each, and the others are still saved.
  Config().SaveConfig_Common(false);
  EXPECT_EQ(ReadFile(SplitFile()), kSavedFile);
  EXPECT_EQ(errors.messages.size(), 2u);
  EXPECT_EQ(ServerIds(), (std::vector<int>{1, 2, 3, 4}));  // still listed in memory
}

TEST_F(ConfigSaveTest, AMissingConfigFolderIsCreated) {
  // Makes sure that the save itself has to create the folder; otherwise the test would prove
  // nothing.
  ASSERT_FALSE(std::filesystem::exists(ConfigDir()));
  FillState();
  Config().SaveConfig_Common(false);
  EXPECT_EQ(ReadFile(SplitFile()), kSavedFile);
  EXPECT_NE(LogText().find("#SaveConfig_Common AppPath.ConfigPath# Non-Exist"), std::string::npos);
}

TEST_F(ConfigSaveTest, FailuresAreLoggedAndSwallowed) {
  FillState();
  // The configuration folder's place is taken by a file.
  const std::string folder = ConfigDir();
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path().parent_path());
  WriteFile(std::filesystem::path(folder).parent_path().string(), "not a folder");
  LogCapture errors(host::LogType::Error);
  // A plain file now stands on the path to the folder, so the folder cannot be created. Callers of
  // the save get no exception and can learn of the failure only from the log.
  EXPECT_NO_THROW(Config().SaveConfig_Common(false));
  // The message ends in "NonExist" when the folder is absent and in "Exist" when it is there but
  // writing failed, which tells the two kinds of failure apart.
  EXPECT_NE(LogText().find("[ERROR] AppPath.ConfigPath = " + folder + " NonExist"), std::string::npos);
  EXPECT_EQ(errors.messages.size(), 1u);
}

TEST_F(ConfigSaveTest, AFileThatCannotBeReplacedIsLogged) {
  FillState();
  std::filesystem::create_directories(SplitFile() + "/taken");  // a folder in the file's place
  LogCapture errors(host::LogType::Error);
  EXPECT_NO_THROW(Config().SaveConfig_Common(false));
  // The folder and its content survive, so the save does not clear away whatever blocks the file
  // name.
  EXPECT_TRUE(std::filesystem::is_directory(SplitFile() + "/taken"));
  EXPECT_NE(LogText().find("[ERROR] AppPath.ConfigPath = " + ConfigDir() + " Exist"), std::string::npos);
  EXPECT_EQ(errors.messages.size(), 1u);
  // Nothing half-written is left in the folder.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(ConfigDir())) names.push_back(e.path().filename().string());
  // The single name is the blocking folder itself; a leftover temporary file would appear as a
  // second entry.
  EXPECT_EQ(names, (std::vector<std::string>{"Config_CommonSplit.txt"}));
}

TEST_F(ConfigSaveTest, AFailedWriteKeepsTheOldFile) {
  FillState();
  Config().SaveConfig_Common(false);
  const std::string before = ReadFile(SplitFile());
  // The folder can no longer take new files.
  std::filesystem::permissions(ConfigDir(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // A user such as root can write despite the permission bits, and the save would then succeed.
  // The rights are given back before skipping, because GTEST_SKIP() leaves the function and the
  // later restore would not run.
  if (::access(ConfigDir().c_str(), W_OK) == 0) {
    std::filesystem::permissions(ConfigDir(), std::filesystem::perms::owner_all);
    GTEST_SKIP() << "running with rights that ignore folder permissions";
  }
  // Changes the agreement from 1 to 0, so a file written in spite of the failure would differ from
  // the earlier bytes.
  Config().IsReadAgreement(false);
  LogCapture errors(host::LogType::Error);
  EXPECT_NO_THROW(Config().SaveConfig_Common(false));
  // Restored before the checks, so that the folder's content can be removed again whatever their
  // outcome.
  std::filesystem::permissions(ConfigDir(), std::filesystem::perms::owner_all);
  EXPECT_EQ(ReadFile(SplitFile()), before);
  EXPECT_NE(LogText().find("[ERROR] AppPath.ConfigPath = " + ConfigDir() + " Exist"), std::string::npos);
  EXPECT_EQ(errors.messages.size(), 1u);
}

}  // namespace
}  // namespace config_test
