// Loading the common configuration: the three places in their order, the
// old-format test, the analysis and its fallbacks to the packaged resource.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/channel/config_test_support.h"

namespace config_test {
namespace {

using hybrid::CConfigSplit;
using hybrid::CheckError;
using hybrid::EM_Language;
using Orientation = hybrid::CScreenAutorotateMgr::EM_ScreenOrientation;

// Resource text shared by many of the tests. A server line is split at "-" into seven fields: id,
// area, name, address, port, state and notify URL. Ids 100 and 101 are not used by the files the
// tests write, so the listed ids alone tell which source was read.
constexpr const char* kResource =
    "-- packaged defaults\n"
    "[Server]\n"
    "100-ResArea-ResServer-res.example-7000-8-http://res/notify\n"
    "101-ResArea-ResServer2-res2.example-7001-0-http://res/notify2\n"
    "[Agreement]\n"
    "0\n"
    "[IsDeepLink]\n"
    "0\n";

class ConfigLoadTest : public ConfigFixture {
 protected:
  // Plain substring search. "LoadResource_Common" does not occur inside "LoadNotResource_Common",
  // so the log of a file load cannot be mistaken for one of a resource load.
  bool Mentions(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }
};

TEST_F(ConfigLoadTest, WithoutFilesThePackagedResourceIsRead) {
  WriteResource(kResource);
  Config().LoadConfig_Common();

  EXPECT_TRUE(Config().m_bInitConfigCommon);
  EXPECT_TRUE(Config().IsFromStatic());
  EXPECT_EQ(ServerIds(), (std::vector<int>{100, 101}));
  auto s = Config().ServerMap().Find(100);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->AreaName, "ResArea");
  EXPECT_EQ(s->strServerName, "ResServer");
  EXPECT_EQ(s->ip, "res.example");
  EXPECT_EQ(s->port, 7000);
  EXPECT_EQ(s->nState, 8);
  EXPECT_EQ(s->NotifyUrl, "http://res/notify");
  // The area field of the line goes to AreaName. strAreaName and the two weights are not part of
  // the format and keep the defaults of a new record.
  EXPECT_EQ(s->strAreaName, "Default Area");
  EXPECT_EQ(s->nAreaWeight, 1);
  EXPECT_EQ(s->nServerWeight, 1);
  EXPECT_TRUE(Mentions(LogText(), "▲CConfigSplit LoadResource_Common Static/Config/QZTHY/Config"));
}

TEST_F(ConfigLoadTest, TheSplitFileComesFirst) {
  WriteResource(kResource);
  WriteFile(SplitFile(), Utf16File("[Server]\n1-A-Split-h-1-0-u\n[Agreement]\n1\n"));
  WriteFile(OldFile(), Utf16File("[Server]\n2-A-Old-h-1-0-u\n"));
  Config().LoadConfig_Common();

  // Both files and the resource exist here, each with its own server id, so a list of just 1 shows
  // that nothing from the other two was mixed in.
  EXPECT_EQ(ServerIds(), (std::vector<int>{1}));
  EXPECT_TRUE(Config().IsReadAgreement());
  EXPECT_FALSE(Config().IsFromStatic());
  const std::string log = LogText();
  EXPECT_TRUE(Mentions(log, "▲CConfigSplit LoadNotResource_Common " + SplitFile()));
  // The old-format test is not even run once the split file is found.
  EXPECT_FALSE(Mentions(log, "▲IsOldVersion1Common"));
  EXPECT_FALSE(Mentions(log, "LoadResource_Common"));
}

TEST_F(ConfigLoadTest, AnOldFormatFileIsReadWhenThereIsNoSplitFile) {
  WriteResource(kResource);
  // The older writer used UTF-8 without a byte-order mark.
  WriteFile(OldFile(), "-- written by an older version\r\n[Server]\r\n2-A-Old-h-1-0-u\r\n[Language]\r\n2\r\n");
  Config().LoadConfig_Common();

  // The header and the number are recognised although the lines end in "\r\n".
  EXPECT_EQ(ServerIds(), (std::vector<int>{2}));
  EXPECT_EQ(Config().Language(), EM_Language::English);
  EXPECT_FALSE(Config().IsFromStatic());
  const std::string log = LogText();
  // The path is logged twice, first when its format is tested and then when it is loaded.
  EXPECT_TRUE(Mentions(log, "▲IsOldVersion1Common " + OldFile()));
  EXPECT_TRUE(Mentions(log, "▲CConfigSplit LoadNotResource_Common " + OldFile()));
}

TEST_F(ConfigLoadTest, OldFormatTestNeedsServerAgreementOrLanguage) {
  const struct {
    const char* name;
    std::string text;
    bool old;
  } cases[] = {
      {"server", "[Server]\n", true},
      {"agreement after others", "[IsDeepLink]\n1\n[Agreement]\n1\n", true},
      {"language", "  [Language]  \n0\n", true},
      {"only deep link", "[IsDeepLink]\n1\n[DeepLinkValue]\n3\n", false},
      {"commented header", "-- [Server]\n", false},
      {"wrong case", "[server]\n[LANGUAGE]\n", false},
      {"no headers", "1-a-b-c-80-1-u\n", false},
  };
  // One known header anywhere in the file is enough. Spaces around it are accepted, but the
  // comparison is case-sensitive, and a header behind "--" does not count. Each pass overwrites
  // the same file and calls the test directly, without a load.
  for (const auto& c : cases) {
    WriteFile(OldFile(), c.text);
    EXPECT_EQ(Config().IsOldVersion1Common(OldFile()), c.old) << c.name;
  }
}

TEST_F(ConfigLoadTest, AnOldFileWithoutKnownSectionsIsNotUsed) {
  WriteResource(kResource);
  WriteFile(OldFile(), "[IsDeepLink]\n1\n");
  Config().LoadConfig_Common();
  EXPECT_TRUE(Config().IsFromStatic());
  // The file says 1 and the resource 0, so false shows that no value of the rejected file was
  // applied.
  EXPECT_FALSE(Config().IsDeepLink());
  EXPECT_EQ(ServerIds(), (std::vector<int>{100, 101}));
}

TEST_F(ConfigLoadTest, AnEmptyOldFileIsLoggedAndNotUsed) {
  WriteResource(kResource);
  WriteFile(OldFile(), "\xFF\xFE");  // a byte-order mark alone
  LogCapture errors(host::LogType::Error);
  // The check failure is caught inside the test function and turned into "not an old file", so the
  // caller needs no handling of its own.
  EXPECT_FALSE(Config().IsOldVersion1Common(OldFile()));
  ASSERT_EQ(errors.messages.size(), 1u);
  // rfind with position 0 compares only the start of the string, so this is a prefix test; the
  // rest of the message may vary.
  EXPECT_EQ(errors.messages[0].rfind("▲CConfigSplit CommonIsOldVersion1 Exception [CHECK]IsOldVersion1Common " +
                                         OldFile(),
                                     0),
            0u)
      << errors.messages[0];

  Config().LoadConfig_Common();
  EXPECT_TRUE(Config().IsFromStatic());
}

TEST_F(ConfigLoadTest, AFileWithoutServersGetsTheResourceOnTop) {
  WriteResource(
      "[Server]\n100-R-R-r-1-0-u\n"
      "[Agreement]\n0\n"
      "[DeepLinkValue]\n9\n");
  WriteFile(SplitFile(), Utf16File("[Agreement]\n1\n[IsDeepLink]\n1\n[DeepLinkValue]\n5\n[Language]\n2\n"));
  Config().LoadConfig_Common();

  // Without servers in the file, the resource is analysed over the values already set.
  // DeepLinkValue goes from 5 to 9 because both give it, while IsDeepLink and Language have no
  // line in the resource and keep the file's 1 and 2.
  EXPECT_EQ(ServerIds(), (std::vector<int>{100}));
  EXPECT_FALSE(Config().IsReadAgreement());  // the resource's line wins
  EXPECT_EQ(Config().DeepLinkValue(), 9);
  EXPECT_TRUE(Config().IsDeepLink());        // only the file gives it
  EXPECT_EQ(Config().Language(), EM_Language::English);
  EXPECT_TRUE(Config().IsFromStatic());
}

TEST_F(ConfigLoadTest, MalformedFilesFallBackToTheResource) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"six server fields", "[Agreement]\n1\n[Server]\n1-a-b-c-80-1\n"},
      {"duplicate id", "[Agreement]\n1\n[Server]\n1-a-b-c-80-1-u\n1-a-b-c-81-1-u\n"},
      {"bad port", "[Agreement]\n1\n[Server]\n1-a-b-c-port-1-u\n"},
      {"bad deep-link flag", "[Agreement]\n1\n[Server]\n1-a-b-c-80-1-u\n[IsDeepLink]\nyes\n"},
      {"language out of range", "[Agreement]\n1\n[Server]\n1-a-b-c-80-1-u\n[Language]\n42\n"},
      {"deep link overflow", "[Agreement]\n1\n[Server]\n1-a-b-c-80-1-u\n[DeepLinkValue]\n4294967296\n"},
  };
  // A bad line anywhere sends the analysis to the resource. In the overflow case 4294967296 is
  // 2^32, which cut down to 32 bits would pass as 0, so the number has to be rejected rather than
  // truncated.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so that settings and servers of the previous one cannot satisfy
    // the checks.
    CConfigSplit::Destroy();
    WriteResource("[Server]\n100-R-R-r-1-0-u\n");
    LogCapture errors(host::LogType::Error);
    // The result is false even though the fallback has filled the configuration; it reports on the
    // text that was passed in.
    EXPECT_FALSE(Config().Analyze_Common(c.text, false));

    // In several cases server 1 is read before the bad line. It must not survive next to the
    // resource's servers, whereas simple settings such as the agreement do.
    EXPECT_EQ(ServerIds(), (std::vector<int>{100}));
    EXPECT_TRUE(Config().IsFromStatic());
    EXPECT_TRUE(Config().IsReadAgreement());  // applied before the bad line, kept
    ASSERT_FALSE(errors.messages.empty());
    EXPECT_EQ(errors.messages[0].rfind("▲CConfigSplit Analyze_Common Exception ", 0), 0u) << errors.messages[0];
  }
}

TEST_F(ConfigLoadTest, AMalformedResourceIsLoggedWithoutAnotherFallback) {
  WriteResource("[Agreement]\n1\n[Server]\n1-a-b\n");
  LogCapture errors(host::LogType::Error);
  Config().LoadConfig_Common();
  // A resource with a malformed line still counts as loaded, unlike a missing or empty one, which
  // throws and leaves the flag false.
  EXPECT_TRUE(Config().m_bInitConfigCommon);
  EXPECT_TRUE(Config().IsFromStatic());
  EXPECT_TRUE(Config().IsReadAgreement());
  EXPECT_TRUE(Config().EnumServerData().empty());
  // Exactly one error shows that the resource is not analysed a second time as its own fallback.
  EXPECT_EQ(errors.messages.size(), 1u);
}

TEST_F(ConfigLoadTest, AnEmptyOrUnreadableSplitFileFallsBackToTheResource) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"zero bytes", ""},
      {"byte-order mark alone", "\xFF\xFE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CConfigSplit::Destroy();
    WriteResource(kResource);
    WriteFile(SplitFile(), c.bytes);
    LogCapture errors(host::LogType::Error);
    EXPECT_NO_THROW(Config().LoadConfig_Common());
    EXPECT_TRUE(Config().m_bInitConfigCommon);
    EXPECT_TRUE(Config().IsFromStatic());
    EXPECT_EQ(ServerIds(), (std::vector<int>{100, 101}));
    // The failed check on the split file is caught and logged once, then the resource is read as
    // if there were no file.
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_NE(errors.messages[0].find("[CHECK]CConfigSplit LoadNotResource_Common " + SplitFile()), std::string::npos);
  }
}

TEST_F(ConfigLoadTest, AMissingOrEmptyResourceIsACheckFailureAndLeavesTheLoadUndone) {
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "empty resource" : "missing resource");
    CConfigSplit::Destroy();
    if (present) WriteResource("");
    try {
      Config().LoadConfig_Common();
      // Reached only if nothing was thrown. FAIL() also leaves the test function, so the remaining
      // pass is then not run.
      FAIL() << "no check failure";
    } catch (const CheckError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("[CHECK]CConfigSplit LoadResource_Common Static/Config/QZTHY/Config", 0), 0u)
          << e.what();
    }
    // The flag stays false, so a later call is not taken for a repeated one and can load again.
    EXPECT_FALSE(Config().m_bInitConfigCommon);
    EXPECT_FALSE(Config().IsFromStatic());
  }
}

TEST_F(ConfigLoadTest, WithoutServersAndWithoutResourceTheCheckFailureReachesTheCaller) {
  WriteFile(SplitFile(), Utf16File("[Agreement]\n1\n"));
  LogCapture errors(host::LogType::Error);
  // The split file is read first and sets the agreement. Its lack of servers then calls for the
  // resource, which is missing, and that check failure is not swallowed.
  EXPECT_THROW(Config().LoadConfig_Common(), CheckError);
  EXPECT_FALSE(Config().m_bInitConfigCommon);
  // Values applied before the failure are not rolled back.
  EXPECT_TRUE(Config().IsReadAgreement());
  // The call after the failure tries again.
  WriteResource(kResource);
  Config().LoadConfig_Common();
  EXPECT_TRUE(Config().m_bInitConfigCommon);
  EXPECT_EQ(ServerIds(), (std::vector<int>{100, 101}));
}

TEST_F(ConfigLoadTest, LoadsOncePerProcess) {
  WriteResource(kResource);
  WriteFile(SplitFile(), Utf16File("[Server]\n1-A-S-h-1-0-u\n"));
  Config().LoadConfig_Common();
  WriteFile(SplitFile(), Utf16File("[Server]\n2-A-S-h-1-0-u\n"));
  Config().LoadConfig_Common();
  // The file now names server 2, but the second call leaves the finished load alone and does not
  // read it again.
  EXPECT_EQ(ServerIds(), (std::vector<int>{1}));
}

TEST_F(ConfigLoadTest, TheChannelNamesTheResourceFolder) {
  FakeChannel channel;
  channel.configDir = "Static/Config/Other";
  // The function refers to the local channel, so it may be called only while this test body runs.
  hybrid::ConfigChannelLink::Set([&] { return &channel; });
  WriteResource(kResource);                                      // the shipped folder: not read
  WriteResource("[Server]\n7-O-O-o-1-0-u\n", "Static/Config/Other");
  // The channel supplies the folder, and "/Config" is appended to it.
  EXPECT_EQ(Config().m_strConfigResource(), "Static/Config/Other/Config");
  Config().LoadConfig_Common();
  EXPECT_EQ(ServerIds(), (std::vector<int>{7}));
}

TEST_F(ConfigLoadTest, SectionsRepeatAndTheLastLineCounts) {
  WriteResource(kResource);
  // The agreement goes 1, 0 and, in the repeated section, 1 again; the deep-link value goes 3,
  // then -7. Servers add up over both sections instead. The line under the unknown header is
  // skipped although it has the shape of a server, and the two extra fields of server 5 are
  // accepted, while too few fields are an error.
  Config().Analyze_Common(
      "[Agreement]\n1\n0\n[Unknown]\n1-a-b-c-80-1-u\n[Agreement]\n1\n"
      "[DeepLinkValue]\n3\n-7\n[Server]\n5-a-b-c-80-1-u-x-y\n[Server]\n6-a-b-c-80-1-u\n",
      false);
  EXPECT_TRUE(Config().IsReadAgreement());
  EXPECT_EQ(Config().DeepLinkValue(), -7);
  EXPECT_EQ(ServerIds(), (std::vector<int>{5, 6}));
  EXPECT_FALSE(Config().IsFromStatic());
}

TEST_F(ConfigLoadTest, LinesBeforeTheFirstSectionAreIgnored) {
  WriteResource(kResource);
  // The second line would be a valid server, but no section is open yet, so id 1 is not listed and
  // the analysis still succeeds.
  EXPECT_TRUE(Config().Analyze_Common("1\n1-a-b-c-80-1-u\n[Server]\n3-a-b-c-80-1-u\n", false));
  EXPECT_EQ(ServerIds(), (std::vector<int>{3}));
}

TEST_F(ConfigLoadTest, OrientationIsResetToLandscapeUnlessSet) {
  const struct {
    Orientation before;
    Orientation after;
  } cases[] = {{Orientation::Invalid, Orientation::Landscape},
               {Orientation::Max, Orientation::Landscape},
               {Orientation::Landscape, Orientation::Landscape},
               {Orientation::Portrait, Orientation::Portrait}};
  // The orientation lives in a singleton outside the configuration, so each pass sets its starting
  // value. Invalid and Max count as not set and become Landscape; Portrait is a real choice and is
  // kept.
  for (const auto& c : cases) {
    hybrid::CScreenAutorotateMgr::Inst()->m_emOrientation = c.before;
    Config().Analyze_Common("[Server]\n1-a-b-c-80-1-u\n", true);
    EXPECT_EQ(hybrid::CScreenAutorotateMgr::Inst()->m_emOrientation, c.after) << static_cast<int>(c.before);
  }
}

TEST_F(ConfigLoadTest, OddByteCountsAndDamagedTextNeverCrash) {
  WriteResource(kResource);
  // A saved file cut in the middle of its last character.
  std::string bytes = Utf16File("[Server]\n1-A-S-h-1-0-u\n[Agreement]\n1\n");
  bytes.pop_back();
  WriteFile(SplitFile(), bytes);
  LogCapture errors(host::LogType::Error);
  // Only survival and a finished load are required here. Whether the damaged file or the resource
  // supplied the values is left open.
  EXPECT_NO_THROW(Config().LoadConfig_Common());
  EXPECT_TRUE(Config().m_bInitConfigCommon);

  // Arbitrary bytes, stray NULs and invalid UTF-8 are only malformed text.
  const std::string garbage[] = {std::string("\x00\x01\x02", 3), "\xC3\x28\xFF[Server]\n\x80-\x81-\n",
                                 "[Server]\n" + std::string(5000, '-') + "\n", "[[[[]]]]\n[]\n[\n]\n"};
  // The first text is built with an explicit length of 3, since its leading NUL would otherwise
  // end it at once. The resource stays in place, so a failed analysis has something to fall back
  // to.
  for (const auto& g : garbage) {
    CConfigSplit::Destroy();
    EXPECT_NO_THROW(Config().Analyze_Common(g, false));
  }
}

}  // namespace
}  // namespace config_test
