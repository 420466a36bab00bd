// The version-file reader: every kind of section, the version-restricted
// sections with their shared slots, and malformed lines that are skipped
// while the rest of the file is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hybrid/channel/version/base_channel_hybrid_pre.h"
#include "tests/channel/version_parse_support.h"

namespace version_test {
namespace {

using hybrid::EM_Language;
using hybrid::EM_UpdateRule;
using hybrid::emVersionType;

// Each test gets its own fixture object and so starts with an unread data. Within one test,
// though, data, warnings and errors carry over from one call to the next unless they are cleared.
class VersionFileTest : public VersionParseFixture {};

// A set slot records that a version-restricted section of this kind has applied; plain sections of
// the same kind are skipped from then on. The enum value is the index into the slots.
bool Slot(const VersionData& d, emVersionType t) { return d.m_Version[static_cast<std::size_t>(t)]; }

// Reads one file with CRLF line ends and no server, notice, translator or maintenance section;
// those have their own tests. Values are split at hyphens, so a hyphen inside an address would
// shift the pieces after it.
TEST_F(VersionFileTest, EveryKindOfSectionIsRead) {
  data.AnalyticVersion(
      "-- a version file of every kind\r\n"
      "[apk]\r\n"
      "1.3.0-http://dl.example/game.apk-game.apk-130-52428800-0123456789abcdef0123456789abcdef-Android\r\n"
      "[ResVer]\r\n"
      "1.0.5-http://res.example/cdn\r\n"
      "[Lock]\r\n"
      "1\r\n"
      "[UpdateRule]\r\n"
      "Server-emMainPublic-Notice-2\r\n"
      "[UploadClientLog]\r\n"
      "tRUE\r\n"
      "[UpdateResFileSizeTotalLimit]\r\n"
      "1048576\r\n"
      "[obb]\r\n"
      "anything-at-all\r\n");

  ASSERT_TRUE(data.APKData());
  EXPECT_EQ(data.APKData()->Version, "1.3.0");
  EXPECT_EQ(data.APKData()->URL, "http://dl.example/game.apk");
  EXPECT_EQ(data.APKData()->FileName, "game.apk");
  EXPECT_EQ(data.APKData()->FileVersion, "130");
  // Size and file version are kept as text, so nothing here checks that they are numbers.
  EXPECT_EQ(data.APKData()->FileSize, "52428800");
  EXPECT_EQ(data.APKData()->FileMD5, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(data.APKData()->PlatformName, "Android");
  ASSERT_TRUE(data.RESVERSION());
  EXPECT_EQ(data.RESVERSION()->SupportMaxVer, "1.0.5");
  EXPECT_EQ(data.RESVERSION()->URL, "http://res.example/cdn");
  EXPECT_TRUE(data.m_bLock);
  EXPECT_EQ(data.m_eServerRule, EM_UpdateRule::emMainPublic);
  // The line gives this rule as the number 2, while the server rule is given by name; both forms
  // are accepted.
  EXPECT_EQ(data.m_eNoticeRule, EM_UpdateRule::emIgnorePublic);
  ASSERT_TRUE(data.UploadClientLogVer());
  // The file says tRUE: the word is compared without regard to case.
  EXPECT_TRUE(data.UploadClientLogVer()->bUploadClientLog);
  EXPECT_EQ(data.UpdateResFileSizeTotalLimit(), 1048576);
  // The [obb] section counts as a known kind, so its free text is passed over without a warning.
  EXPECT_TRUE(warnings.empty());
  // Unrestricted sections leave their slots alone.
  for (bool slot : data.m_Version) EXPECT_FALSE(slot);
}

// Records that were not read are empty, not default-filled, and without a package record no update
// is needed. The size limit starts at 20971520 bytes, which is 20 * 1024 * 1024.
TEST_F(VersionFileTest, DefaultsBeforeAnyFile) {
  EXPECT_FALSE(data.APKData());
  EXPECT_FALSE(data.RESVERSION());
  EXPECT_FALSE(data.UploadClientLogVer());
  EXPECT_FALSE(data.m_lstServerNotice);
  EXPECT_EQ(data.UpdateResFileSizeTotalLimit(), 20971520);
  EXPECT_EQ(data.m_eServerRule, EM_UpdateRule::emMainPrivate);
  EXPECT_EQ(data.m_eNoticeRule, EM_UpdateRule::emMainPrivate);
  EXPECT_FALSE(data.NeedUpdateApp());
}

// For single-value kinds the last readable line wins, both within one section and across two
// sections of the same kind. This is the opposite of server ids, where the first one is kept.
TEST_F(VersionFileTest, LaterLinesReplaceEarlierOnes) {
  data.AnalyticVersion(
      "[apk]\n1.3.0-a-b-c-d-e-f\n1.4.0-a2-b-c-d-e-f\n"
      "[ResVer]\n1.0.1-u1\n[ResVer]\n1.0.2-u2\n"
      "[Lock]\n1\n0\n"
      "[UploadClientLog]\nTrue\nmaybe\n"
      "[UpdateResFileSizeTotalLimit]\n5\n6\n");
  EXPECT_EQ(data.APKData()->Version, "1.4.0");
  EXPECT_EQ(data.APKData()->URL, "a2");
  EXPECT_EQ(data.RESVERSION()->SupportMaxVer, "1.0.2");
  EXPECT_EQ(data.RESVERSION()->URL, "u2");
  EXPECT_FALSE(data.m_bLock);
  // "maybe" is not true and so stores false, replacing the True before it, where an unreadable
  // lock or size line would leave the old value.
  EXPECT_FALSE(data.UploadClientLogVer()->bUploadClientLog);
  EXPECT_EQ(data.UpdateResFileSizeTotalLimit(), 6);
}

TEST_F(VersionFileTest, NeedUpdateAppComparesWithTheApplicationVersion) {
  struct Case {
    std::optional<std::string> app;
    std::string announced;
    bool need;
  };
  // Only a newer announced version asks for an update; an equal or older one does not. 1.2 counts
  // as older than 1.2.0, although a player may take them for the same. With no application
  // version, or with an announced one that cannot be read, the answer is yes.
  const Case cases[] = {
      {"1.2.0", "1.3.0", true},  {"1.2.0", "1.2.0", false}, {"1.2.0", "1.1.9", false},
      {"1.2", "1.2.0", true},    {std::nullopt, "1.0.0", true}, {"1.2.0", "garbage", true},
  };
  for (const Case& c : cases) {
    VersionData d;
    d.appVersion = c.app;
    d.AnalyticVersion("[apk]\n" + c.announced + "-u-f-v-s-m-p\n");
    EXPECT_EQ(d.NeedUpdateApp(), c.need) << c.announced;
  }
}

// With application version 1.2.0 (the fixture's).
TEST_F(VersionFileTest, ARangeThatHoldsTheVersionReplacesTheUnrestrictedSection) {
  // 1.2.0 lies between 1.0.0 and 1.5.0, so the first section applies and marks the slot. The plain
  // section then finds the slot set and server 2 is left out.
  data.AnalyticVersion(
      "[Server-1.0.0-1.5.0]\n1-A-Ranged-h-1-8-n\n"
      "[Server]\n2-A-Plain-h-1-8-n\n");
  EXPECT_EQ(Ids(), (std::vector<int>{1}));
  EXPECT_TRUE(Slot(data, emVersionType::Server));
}

TEST_F(VersionFileTest, RestrictionCases) {
  struct Case {
    const char* header;
    bool applies;
    bool marksSlot;
  };
  const Case cases[] = {
      {"Server-1.0.0-1.5.0", true, true},   // inside the range
      {"Server-1.2.0-1.2.0", true, true},   // both ends included
      {"Server-1.2.1-1.5.0", false, false}, // starts later
      {"Server-1.0.0-1.1.9", false, false}, // ends earlier
      {"Server-1.2.0", true, true},         // the exact text
      {"Server-1.2", false, false},         // same version, other text
      {"Server-1.2.0.0", false, false},
      {"Server-x.y-1.5.0", false, false},   // an unreadable end never matches
      {"Server", true, false},              // no restriction
  };
  for (const Case& c : cases) {
    // A new object per header, since a slot marked by one case would decide the next.
    VersionData d;
    d.AnalyticVersion(std::string("[") + c.header + "]\n7-A-S-h-1-8-n\n");
    EXPECT_EQ(d.GetServerCount() == 1, c.applies) << c.header;
    EXPECT_EQ(Slot(d, emVersionType::Server), c.marksSlot) << c.header;
  }
}

// The order of sections in a file therefore matters: a plain section shuts out nothing, so a
// restricted one meant to replace it has to stand before it.
TEST_F(VersionFileTest, AnUnrestrictedSectionFirstAppliesInAnyCase) {
  data.AnalyticVersion(
      "[Server]\n1-A-Plain-h-1-8-n\n"
      "[Server-1.2.0]\n2-A-Exact-h-1-8-n\n"
      "[Server]\n3-A-Late-h-1-8-n\n");
  // The first plain section applies (slot still clear), the exact one too
  // and marks the slot, so the last plain one is skipped.
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
}

// Reading a second text keeps the slots, which is how a restriction in Update.ini also rules
// Notice.ini. TagB is therefore dropped.
TEST_F(VersionFileTest, SlotsAreSharedAcrossFilesUntilReset) {
  data.AnalyticVersion("[Info-1.2.0]\nTagA\nTitleA\n");
  data.AnalyticVersion("[Info]\nTagB\nTitleB\n");
  ASSERT_TRUE(data.m_lstServerNotice);
  ASSERT_EQ(data.m_lstServerNotice->size(), 1u);
  EXPECT_EQ(data.m_lstServerNotice->front().strTagName, "TagA");

  data.ResetVersionState();
  for (bool slot : data.m_Version) EXPECT_FALSE(slot);
  data.AnalyticVersion("[Info]\nTagC\nTitleC\n");
  // The reset clears the slots and not what was read: TagA is still there and TagC joins it.
  EXPECT_EQ(data.m_lstServerNotice->size(), 2u);
}

// The two versions are set so that only one of them can match. 1.0.3 lies in 1.0.0 to 1.0.5 and
// 9.9.9 does not, so the ranged section applies only if the resource version is the one compared.
TEST_F(VersionFileTest, ResourceSectionsCompareWithTheLocalResourceVersion) {
  data.resVersion = "1.0.3";
  data.appVersion = "9.9.9";
  data.AnalyticVersion(
      "[ResVer-1.0.0-1.0.5]\n1.0.5-http://old.example\n"
      "[ResVer]\n2.0.0-http://new.example\n");
  ASSERT_TRUE(data.RESVERSION());
  EXPECT_EQ(data.RESVERSION()->URL, "http://old.example");
  EXPECT_TRUE(Slot(data, emVersionType::Res));
}

// All sections here match 1.2.0, either exactly or by range, so each must mark the slot of its own
// kind. Server and Res stay clear because no such section is present, and the maintenance section
// must not mark the slot of the server section.
TEST_F(VersionFileTest, EachKindUsesItsOwnSlot) {
  data.AnalyticVersion(
      "[apk-1.2.0]\n2.0.0-u-f-v-s-m-p\n"
      "[MaintenanceServer-1.0.0-2.0.0]\n0-Soon\n"
      "[Lock-1.2.0]\n1\n"
      "[UpdateRule-1.2.0]\na-1-b-1\n"
      "[UpdateResFileSizeTotalLimit-1.2.0]\n7\n"
      "[obb-1.2.0]\nignored\n"
      "[Info-1.2.0]\nT\nTitle\n");
  EXPECT_TRUE(Slot(data, emVersionType::Apk));
  EXPECT_TRUE(Slot(data, emVersionType::ServerMaintenance));
  EXPECT_TRUE(Slot(data, emVersionType::Lock));
  EXPECT_TRUE(Slot(data, emVersionType::UpdateRule));
  EXPECT_TRUE(Slot(data, emVersionType::UpdateResFileSizeTotalLimit));
  // The slot is marked even though the content of the section is not used.
  EXPECT_TRUE(Slot(data, emVersionType::Obb));
  EXPECT_TRUE(Slot(data, emVersionType::Info));
  EXPECT_FALSE(Slot(data, emVersionType::Server));
  EXPECT_FALSE(Slot(data, emVersionType::Res));
  EXPECT_EQ(data.GetServerMaintenceTitle(), "Soon");
  EXPECT_EQ(data.UpdateResFileSizeTotalLimit(), 7);
}

// 9.0.0 does not match the application version 1.2.0, and a server section with such a header
// would be skipped. These two kinds are read whatever version their header names.
TEST_F(VersionFileTest, TranslatorAndClientLogSectionsAlwaysApply) {
  data.appVersion = "1.2.0";
  data.AnalyticVersion(
      "[Translator-9.0.0]\n1-Eins\n"
      "[UploadClientLog-9.0.0]\nTrue\n");
  EXPECT_EQ(data.GetTranslatorText(1, EM_Language::Simplified), "Eins");
  ASSERT_TRUE(data.UploadClientLogVer());
  EXPECT_TRUE(data.UploadClientLogVer()->bUploadClientLog);
}

// Two hyphens start a comment that runs to the end of the line, and a line of blanks counts as
// empty. Server 3 is therefore never seen, while server 4 is read without its note.
TEST_F(VersionFileTest, LinesOutsideKnownSectionsAreIgnored) {
  data.AnalyticVersion(
      "1-A-Before-h-1-8-n\n"
      "[Unknown]\n2-A-Unknown-h-1-8-n\n"
      "[Server]\n"
      "   \n"
      "-- 3-A-Comment-h-1-8-n\n"
      "4-A-Kept-h-1-8-n -- a note\n");
  EXPECT_EQ(Ids(), (std::vector<int>{4}));
  // The blank before the note is trimmed too, or the address would be "n ".
  EXPECT_EQ(data.GetServerData(4)->NotifyUrl, "n");
}

// A line needs seven pieces: id, area, name, host, port, state and notify address. Group name with
// two weights, language and start time may follow in that order, and what is left out keeps its
// default.
TEST_F(VersionFileTest, ServerLineFields) {
  data.AnalyticVersion(
      "[Server]\n"
      "1-East-Alpha-10.0.0.1-7001-9-http://notify.example/a\n"
      " 2 - East - Beta - host.example - 7002 - 1 - http://n - Group - 0 - 5\n"
      "3-East-Gamma-h-7003-8-n-Group-1-1-English\n"
      "4-East-Delta-h-7004-8-n-Group-3-4-9\n"
      "5-East-Eps-h-7005-8-n-Group-3-4-Klingon-2024{0}03{1}07{2}\n");
  // The ids appear in file order. Server 2 is written with blanks around its hyphens, so its
  // fields show that the pieces are trimmed.
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
  auto s1 = data.GetServerData(1);
  EXPECT_EQ(s1->AreaName, "East");
  EXPECT_EQ(s1->strServerName, "Alpha");
  EXPECT_EQ(s1->ip, "10.0.0.1");
  EXPECT_EQ(s1->port, 7001);
  EXPECT_EQ(s1->nState, 9);
  EXPECT_EQ(s1->NotifyUrl, "http://notify.example/a");
  // Two different fields: AreaName is the second piece of the line, strAreaName the optional group
  // name in the eighth. A line without a group gets this default.
  EXPECT_EQ(s1->strAreaName, "Default Area");
  EXPECT_EQ(s1->nAreaWeight, 1);
  EXPECT_EQ(s1->nServerWeight, 1);
  // A line that names no language leaves Initialize, which is not the same as a language nobody
  // knows; that one becomes Simplified, as server 5 shows.
  EXPECT_EQ(s1->m_language, EM_Language::Initialize);
  EXPECT_EQ(s1->m_strStartTime, "");

  auto s2 = data.GetServerData(2);
  EXPECT_EQ(s2->strServerName, "Beta");
  EXPECT_EQ(s2->ip, "host.example");
  EXPECT_EQ(s2->strAreaName, "Group");
  EXPECT_EQ(s2->nAreaWeight, 1);  // 0 is raised to 1
  EXPECT_EQ(s2->nServerWeight, 5);

  EXPECT_EQ(data.GetServerData(3)->m_language, EM_Language::English);
  EXPECT_EQ(data.GetServerData(3)->nServerWeight, 1);
  // The language may be a number as well as a name: server 4 gives 9.
  EXPECT_EQ(data.GetServerData(4)->m_language, EM_Language::Japanese);
  EXPECT_EQ(data.GetServerData(4)->nAreaWeight, 3);
  EXPECT_EQ(data.GetServerData(4)->nServerWeight, 4);
  // A language that names none stores Simplified.
  EXPECT_EQ(data.GetServerData(5)->m_language, EM_Language::Simplified);
  // Stored as written; the markers in braces are not replaced while reading.
  EXPECT_EQ(data.GetServerData(5)->m_strStartTime, "2024{0}03{1}07{2}");
  EXPECT_TRUE(warnings.empty());
}

// One file with a fault in nearly every kind of section. Good lines before, between and after the
// bad ones must survive, and a bad line must leave the stored value of its kind as it was.
TEST_F(VersionFileTest, MalformedLinesAreSkippedAndTheRestIsRead) {
  data.AnalyticVersion(
      "[Server]\n"
      "1-A-Good-h-1-8-n\n"
      "2-A-Short-h-1-8\n"              // six pieces
      "x-A-BadId-h-1-8-n\n"            // id no number
      "3-A-BadPort-h-port-8-n\n"
      "4-A-Big-h-99999999999-8-n\n"    // outside Int32
      "5-A-NoWeights-h-1-8-n-Group\n"  // area group without weights
      "6-A-BadWeight-h-1-8-n-G-x-1\n"
      "7-A-AlsoGood-h-1-8-n\n"
      "[Lock]\nyes\n"
      "[UpdateRule]\na-emIgnorePublic-b\n"   // three pieces: the server rule still applies
      "c-emMainPublic-d-emUnknown\n"         // no such notice rule: the server rule applies
      "e-7-f-1\n"                            // a number that names no rule: the notice rule applies
      "[apk]\n1.0.0-u-f\n"
      "[ResVer]\n1.0.0\n"
      "[UpdateResFileSizeTotalLimit]\n20 MiB\n"
      "[Server]\n8-A-AfterAll-h-1-8-n\n");
  EXPECT_EQ(Ids(), (std::vector<int>{1, 7, 8}));
  EXPECT_FALSE(data.m_bLock);
  // The server rule is emIgnorePublic after the first line and emMainPublic after the second. The
  // third names 7, which is no rule, so the value stays, while its notice rule 1 is stored as
  // emMainPublic.
  EXPECT_EQ(data.m_eServerRule, EM_UpdateRule::emMainPublic);
  EXPECT_EQ(data.m_eNoticeRule, EM_UpdateRule::emMainPublic);
  EXPECT_FALSE(data.APKData());
  EXPECT_FALSE(data.RESVERSION());
  EXPECT_EQ(data.UpdateResFileSizeTotalLimit(), 20971520);
  // One warning per bad line: six servers, one lock, three update rules, and one each for package,
  // resource version and size limit.
  EXPECT_EQ(warnings.size(), 13u);
  // A warning quotes the line and its section and gives the reason, so the piece count can be
  // checked by hand: 2, A, Short, h, 1, 8 are six.
  EXPECT_TRUE(Warned("##AnalyticVersion skipped line \"2-A-Short-h-1-8\" of [Server]: 6 pieces, 7 needed"));
  EXPECT_TRUE(Warned("server id \"x\" is not a number"));
  EXPECT_TRUE(Warned("port \"99999999999\" is outside Int32"));
  EXPECT_TRUE(Warned("notice rule \"emUnknown\" names no rule"));
  EXPECT_TRUE(Warned("server rule \"7\" names no rule"));
  EXPECT_TRUE(Warned("3 pieces, 4 needed"));
}

// An unreadable rule does not cost its neighbour on the same line. The rule that cannot be read
// keeps the value it had, here emMainPrivate.
TEST_F(VersionFileTest, EachRuleOfAnUpdateRuleLineStandsAlone) {
  struct Case {
    const char* line;
    EM_UpdateRule server;
    EM_UpdateRule notice;
    bool warned;
  };
  // Warnings count lines, not faults: two bad rules on one line still give one. In the last case
  // the line ends after the server rule, which is stored all the same.
  const Case cases[] = {
      {"s-emMainPublic-n-bogus", EM_UpdateRule::emMainPublic, EM_UpdateRule::emMainPrivate, true},
      {"s-bogus-n-emIgnorePublic", EM_UpdateRule::emMainPrivate, EM_UpdateRule::emIgnorePublic, true},
      {"s-2-n-1", EM_UpdateRule::emIgnorePublic, EM_UpdateRule::emMainPublic, false},
      {"s-bogus-n-bogus", EM_UpdateRule::emMainPrivate, EM_UpdateRule::emMainPrivate, true},
      {"s-1", EM_UpdateRule::emMainPublic, EM_UpdateRule::emMainPrivate, true},
  };
  for (const Case& c : cases) {
    // Both rules are set back by hand because data is shared by all cases; otherwise a rule stored
    // by one case would look like the result of the next.
    data.m_eServerRule = EM_UpdateRule::emMainPrivate;
    data.m_eNoticeRule = EM_UpdateRule::emMainPrivate;
    warnings.clear();
    data.AnalyticVersion(std::string("[UpdateRule]\n") + c.line + "\n");
    EXPECT_EQ(data.m_eServerRule, c.server) << c.line;
    EXPECT_EQ(data.m_eNoticeRule, c.notice) << c.line;
    EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.line;
  }
}

// Anything after the first hyphen is free text for these two kinds, so "1-locked for the update"
// reads as 1.
TEST_F(VersionFileTest, LockAndSizeLimitReadTheFirstPiece) {
  data.AnalyticVersion("[Lock]\n1-locked for the update\n[UpdateResFileSizeTotalLimit]\n1048576 - one MiB\n");
  EXPECT_TRUE(data.m_bLock);
  EXPECT_EQ(data.UpdateResFileSizeTotalLimit(), 1048576);
  EXPECT_TRUE(warnings.empty());
  // Here the number is in the second piece, where it is not looked for. Both lines give a warning,
  // and the lock and the limit keep the values from the text before.
  data.AnalyticVersion("[Lock]\nno-1\n[UpdateResFileSizeTotalLimit]\nbig-5\n");
  EXPECT_TRUE(data.m_bLock);
  EXPECT_EQ(data.UpdateResFileSizeTotalLimit(), 1048576);
  EXPECT_EQ(warnings.size(), 2u);
}

// The second line with id 5 is dropped and reported as an error, not a warning, and reading goes
// on with server 6.
TEST_F(VersionFileTest, ADuplicateServerIdKeepsTheFirstAndIsReported) {
  data.AnalyticVersion("[Server]\n5-A-First-h-1-8-n\n5-A-Second-h-2-8-n\n6-A-Next-h-1-8-n\n");
  EXPECT_EQ(Ids(), (std::vector<int>{5, 6}));
  EXPECT_EQ(data.GetServerData(5)->strServerName, "First");
  EXPECT_EQ(errors, (std::vector<std::string>{"Same SeverID ::5"}));
}

// The numbers match the names: 0 is emMainPrivate, 1 emMainPublic and 2 emIgnorePublic. Only the
// second and fourth pieces are read; the first and third are labels of any wording, and a fifth is
// ignored.
TEST_F(VersionFileTest, RuleNamesAndNumbers) {
  data.AnalyticVersion("[UpdateRule]\nServerRule-2-NoticeRule-emMainPublic\n");
  EXPECT_EQ(data.m_eServerRule, EM_UpdateRule::emIgnorePublic);
  EXPECT_EQ(data.m_eNoticeRule, EM_UpdateRule::emMainPublic);
  data.AnalyticVersion("[UpdateRule]\nServerRule-emMainPrivate-NoticeRule-0-extra\n");
  EXPECT_EQ(data.m_eServerRule, EM_UpdateRule::emMainPrivate);
  EXPECT_EQ(data.m_eNoticeRule, EM_UpdateRule::emMainPrivate);
}

// A line holds a flag for all servers, a title and, optionally, ids joined by colons. The texts
// below are read into the same data, so each step starts from the list, title and warning count of
// the one before.
TEST_F(VersionFileTest, MaintenanceLines) {
  data.AnalyticVersion(
      "[Server]\n1-A-S1-h-1-8-n\n2-A-S2-h-1-8-n\n"
      "[MaintenanceServer]\n"
      "0-First title-7:8\n");
  EXPECT_EQ(data.GetServerMaintenceTitle(), "First title");
  // 7 and 8 are counted although no such servers are listed: ids are stored without looking them
  // up. With the flag at 0 the listed servers 1 and 2 stay out.
  EXPECT_EQ(data.GetServerMaintenanceCount(), 2);
  EXPECT_TRUE(data.IsMaintenance(7));
  EXPECT_FALSE(data.IsMaintenance(1));

  // Every line empties the list first; a flag above 0 takes every server
  // listed so far; listed ids are added once.
  data.AnalyticVersion("[MaintenanceServer]\n1-All down-2:9\n");
  EXPECT_EQ(data.GetServerMaintenceTitle(), "All down");
  // The flag first takes the known servers 1 and 2, read by the first call. Then 2 is already
  // there and only 9 is added.
  EXPECT_EQ(data.m_sServerMaintenance.m_dicServerMaintenanceList, (std::vector<int>{1, 2, 9}));
  EXPECT_FALSE(data.IsMaintenance(7));

  // An unreadable id costs only itself.
  data.AnalyticVersion("[MaintenanceServer]\n0-Partly-3:x:4\n");
  EXPECT_EQ(data.GetServerMaintenceTitle(), "Partly");
  // 3:x:4 gives 3 and 4, with one warning for x.
  EXPECT_EQ(data.m_sServerMaintenance.m_dicServerMaintenanceList, (std::vector<int>{3, 4}));
  EXPECT_EQ(warnings.size(), 1u);

  // A first piece that is no number still empties the list, stores the
  // title and adds the listed ids; it only takes no server as "all".
  data.AnalyticVersion("[MaintenanceServer]\nyes-Still down-5:6\n");
  EXPECT_EQ(data.GetServerMaintenceTitle(), "Still down");
  EXPECT_EQ(data.m_sServerMaintenance.m_dicServerMaintenanceList, (std::vector<int>{5, 6}));
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(Warned("all-servers flag \"yes\" is not a number"));

  // A line without a title changes nothing.
  data.AnalyticVersion("[MaintenanceServer]\nalone\n");
  EXPECT_EQ(data.GetServerMaintenceTitle(), "Still down");
  EXPECT_EQ(data.GetServerMaintenanceCount(), 2);
  EXPECT_EQ(warnings.size(), 3u);

  // A title without ids and with flag 0 is the way to end maintenance, as the list is emptied and
  // nothing is put back.
  data.AnalyticVersion("[MaintenanceServer]\n0-Clear\n");
  EXPECT_EQ(data.GetServerMaintenanceCount(), 0);
}

// After the id comes one text per language, in a fixed order that begins with Simplified,
// Traditional and English. Ids must be unique: the second line for 7 is dropped with a warning and
// the first one stays.
TEST_F(VersionFileTest, TranslatorLines) {
  data.AnalyticVersion(
      "[Translator]\n"
      "7-简体- Traditional -English\n"
      "8-a-b-c-d-e-f-g-h-i-j-k-l-m\n"
      "7-Again\n"
      "x-Bad\n");
  EXPECT_FALSE(data.m_bIsLoadTranslator);
  EXPECT_EQ(data.GetTranslatorText(7, EM_Language::Simplified), "简体");
  EXPECT_EQ(data.GetTranslatorText(7, EM_Language::Traditional), " Traditional ");  // not trimmed
  EXPECT_EQ(data.GetTranslatorText(7, EM_Language::English), "English");
  // A language whose piece is missing gives empty text, as do an unknown id and Initialize below;
  // the caller gets no other sign of a missing translation.
  EXPECT_EQ(data.GetTranslatorText(7, EM_Language::Korean), "");
  // k is the eleventh text of the line, so Korean is read by position even with more pieces behind
  // it.
  EXPECT_EQ(data.GetTranslatorText(8, EM_Language::Korean), "k");  // extra pieces ignored
  EXPECT_EQ(data.GetTranslatorText(9, EM_Language::Simplified), "");
  EXPECT_EQ(data.GetTranslatorText(7, EM_Language::Initialize), "");
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(Warned("translation id 7 is already listed"));

  // END sets the loaded flag but does not close the section, so the line after it is still read.
  data.AnalyticVersion("[Translator]\nEND\n9-Late\n");
  EXPECT_TRUE(data.m_bIsLoadTranslator);
  EXPECT_EQ(data.GetTranslatorText(9, EM_Language::Simplified), "Late");
}

// State 9 is 8 + 1 and so carries both bits. Servers 1 and 2 have one of them each, which is not
// enough: both must be set on the same server.
TEST_F(VersionFileTest, HaveNewServerByFlagNeedsNewAndOnline) {
  data.AnalyticVersion("[Server]\n1-A-S-h-1-1-n\n2-A-S-h-1-8-n\n");
  EXPECT_FALSE(data.HaveNewServerByFlag());
  data.AnalyticVersion("[Server]\n3-A-S-h-1-9-n\n");
  EXPECT_TRUE(data.HaveNewServerByFlag());
}

// The skipped kinds stand in front, so finding the server and the notice at the end shows that
// they are passed over and do not stop the reading. Everything they would set must still have its
// default.
TEST_F(VersionFileTest, ThePublicReaderKnowsOnlyInfoAndServer) {
  data.AnalyticPublicVersion(
      "[apk]\n9.0.0-u-f-v-s-m-p\n"
      "[ResVer]\n9.0.0-u\n"
      "[Lock]\n1\n"
      "[UpdateRule]\na-2-b-2\n"
      "[Translator]\n1-x\nEND\n"
      "[MaintenanceServer]\n1-t\n"
      "[Server]\n1-A-Pub-h-1-8-n\n"
      "[Info]\nTag\nTitle\n");
  EXPECT_FALSE(data.APKData());
  EXPECT_FALSE(data.RESVERSION());
  EXPECT_FALSE(data.m_bLock);
  EXPECT_EQ(data.m_eServerRule, EM_UpdateRule::emMainPrivate);
  EXPECT_TRUE(data.m_mTranslator.empty());
  EXPECT_FALSE(data.m_bIsLoadTranslator);
  EXPECT_EQ(data.GetServerMaintenceTitle(), "");
  EXPECT_EQ(Ids(), (std::vector<int>{1}));
  ASSERT_TRUE(data.m_lstServerNotice);
  EXPECT_EQ(data.m_lstServerNotice->size(), 1u);
}

TEST_F(VersionFileTest, PublicServersMergeByTheServerRule) {
  const char* privateFile = "[Server]\n1-A-Private1-h-1-8-n\n2-A-Private2-h-1-8-n\n";
  const char* publicFile = "[Server]\n3-A-Public3-h-1-8-n\n2-A-Public2-h-1-8-n\n";
  struct Case {
    EM_UpdateRule rule;
    std::vector<int> ids;
    const char* name2;
    size_t errorCount;
  };
  // The public text lists 3 before 2. Under emMainPrivate only 3 is new and goes to the end. Under
  // emMainPublic the public 2 replaces the private one and lands behind 3. Under the last rule the
  // second 2 is refused as a duplicate, which logs one error.
  const Case cases[] = {
      {EM_UpdateRule::emMainPrivate, {1, 2, 3}, "Private2", 0},
      {EM_UpdateRule::emMainPublic, {1, 3, 2}, "Public2", 0},
      // Any other rule inserts as the private reader does.
      {EM_UpdateRule::emIgnorePublic, {1, 2, 3}, "Private2", 1},
  };
  for (const Case& c : cases) {
    errors.clear();
    VersionData d;
    d.AnalyticVersion(privateFile);
    // The rule is set between the two calls because it acts while the public text is read. The
    // full check does not fetch the public file under emIgnorePublic, so that case is reached here
    // by calling the reader directly.
    d.m_eServerRule = c.rule;
    d.AnalyticPublicVersion(publicFile);
    std::vector<int> ids;
    // The map is walked in its own order and not sorted by id, which is what lets 1, 3, 2 show up.
    for (const auto& [id, s] : d.m_mapServerData) ids.push_back(id);
    EXPECT_EQ(ids, c.ids) << static_cast<int>(c.rule);
    EXPECT_EQ(d.GetServerData(2)->strServerName, c.name2);
    EXPECT_EQ(errors.size(), c.errorCount);
  }
}

TEST_F(VersionFileTest, DecodingIsUtf16LittleEndianWithReplacement) {
  // A byte-order mark, a lone high surrogate in the middle of a line, and a
  // trailing odd byte: the text is read as far as it goes.
  std::vector<std::uint8_t> body = {0xFF, 0xFE};
  // Writes each unit with its low byte first, which is the little-endian order the reader expects.
  auto put = [&](std::u16string_view s) {
    for (char16_t u : s) {
      body.push_back(static_cast<std::uint8_t>(u & 0xFF));
      body.push_back(static_cast<std::uint8_t>(u >> 8));
    }
  };
  put(u"[Server]\r\n1-A-N");
  // 0xD800 is the first half of a surrogate pair, and the "a" that follows is no second half. Only
  // the lone unit may be replaced; the "a" must be kept.
  put(std::u16string(1, char16_t(0xD800)));
  put(u"ame-h-1-8-n\r\n2-A-Two-h-1-8-n");
  // Half a unit at the very end. It becomes one replacement character behind the last n and does
  // not spoil the line.
  body.push_back(0x41);
  const std::string text = hybrid::DecodeVersionFileText(body);
  data.AnalyticVersion(text);
  // Server 1 is found only if the byte-order mark is removed, as it stands directly before the
  // section header.
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
  // EF BF BD is the replacement character in UTF-8. The literal is split in two because "a" is a
  // hexadecimal digit and would otherwise be taken into the last escape.
  EXPECT_EQ(data.GetServerData(1)->strServerName, "N\xEF\xBF\xBD" "ame");
  EXPECT_EQ(data.GetServerData(2)->NotifyUrl, "n\xEF\xBF\xBD");
}

}  // namespace
}  // namespace version_test
