// What the game sends the hall: the exact text of every command, the exit
// announcement before the close frame, sends skipped while the link is not
// open, and the hall's access keys kept out of every log (also where the
// hall's own texts carry them).
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hybrid/foundation/settings/deployment_settings.h"
#include "tests/channel/hall_test_support.h"

namespace {

using hall_test::HallFixture;
using hall_test::HallRecord;
using hall_test::HallServer;
using hybrid::QQGameMgr;

// Checks what QQGameMgr sends by comparing it with the record HallServer keeps of messages, close
// codes and disconnects. A typical test opens the link, calls the manager, waits for the record to
// fill and compares a Snapshot. The waits come in two kinds: StepUntil and StepUntilLog wait for
// the game's side, WaitFor and WaitForMessages for the hall's. The tests about keys collect log
// lines, console lines and the log file and search them all for parts of the keys.
class HallCommandsTest : public HallFixture {
 protected:
  // Starts against `hall` and waits until the link is open.
  void Open(HallServer& hall) {
    StartWith(HallArgs(hall.port()));
    // Commands are skipped until the link is open, so tests must get past this wait before
    // sending. A failed assertion here leaves only this helper; the calling test runs on.
    ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogOpened)));
    ASSERT_TRUE(Mgr().IsOpen());
  }
};

// The call is kept as a function so that one test body can cover methods of different names; bytes
// is the whole message the hall must receive.
struct CommandCase {
  const char* name;
  std::function<void(QQGameMgr&)> send;
  std::string bytes;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// HallFixture is not a parameterised fixture itself, so the parameter interface is added beside
// it.
class HallCommandBytesTest : public HallCommandsTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(HallCommandBytesTest, SendsExactlyThisText) {
  HallServer hall;
  Open(hall);
  GetParam().send(Mgr());
  ASSERT_TRUE(hall.WaitForMessages(1));
  // Comparing the whole list also catches an extra message that has already arrived.
  EXPECT_EQ(hall.Snapshot().messages, std::vector<std::string>{GetParam().bytes});
}

// Expected texts are exact, down to the leading space of buy_vip. Parameters are JSON-escaped, so
// x","cmd":"pay stays one string and adds no second key. custom_msg and SendMessageToHall pass
// their text unwrapped, except that an empty custom message becomes the open_web command. The lone
// byte FF is not valid UTF-8 and arrives as EF BF BD, the replacement character.
INSTANTIATE_TEST_SUITE_P(
    Commands, HallCommandBytesTest,
    ::testing::Values(
        CommandCase{"Pay", [](QQGameMgr& m) { m.pay("order=17&amount=6"); },
                    R"({"cmd":"pay","param":"order=17&amount=6"})"},
        CommandCase{"PayEscapesItsParameter", [](QQGameMgr& m) { m.pay("a\"b\\c\n元"); },
                    "{\"cmd\":\"pay\",\"param\":\"a\\\"b\\\\c\\n元\"}"},
        CommandCase{"BuyVipLeadingSpaceNoInnerSpaces", [](QQGameMgr& m) { m.buy_vip("month_3"); },
                    R"( {"cmd":"buy_vip","param":"month_3"})"},
        CommandCase{"BuyVipKeepsTextAsIs", [](QQGameMgr& m) { m.buy_vip("a/b c元"); },
                    " {\"cmd\":\"buy_vip\",\"param\":\"a/b c元\"}"},
        CommandCase{"BuyVipCannotAddKeys", [](QQGameMgr& m) { m.buy_vip(R"(x","cmd":"pay)"); },
                    R"( {"cmd":"buy_vip","param":"x\",\"cmd\":\"pay"})"},
        CommandCase{"CustomMessageAsGiven", [](QQGameMgr& m) { m.custom_msg("{'cmd':'anything'}"); },
                    "{'cmd':'anything'}"},
        CommandCase{"EmptyCustomMessageOpensTheDefaultPage", [](QQGameMgr& m) { m.custom_msg(""); },
                    R"({"cmd":"open_web","url":"https://qqgame.qq.com/"})"},
        CommandCase{"RawMessage", [](QQGameMgr& m) { m.SendMessageToHall("plain text"); }, "plain text"},
        CommandCase{"IllFormedTextIsRepaired", [](QQGameMgr& m) { m.SendMessageToHall("a\xFF"); }, "a\xEF\xBF\xBD"}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST_F(HallCommandsTest, OpenWebAddressComesFromTheDeploymentSettings) {
  ASSERT_TRUE(hybrid::DeploymentSettings::Load(
      nlohmann::json::parse(R"({"deployment": {"hallOpenWebUrl": "https://example.test/hall?a=1&b=\"2\""}})")));
  EXPECT_EQ(QQGameMgr::OpenWebUrl(), "https://example.test/hall?a=1&b=\"2\"");
  HallServer hall;
  Open(hall);
  Mgr().custom_msg("");
  ASSERT_TRUE(hall.WaitForMessages(1));
  // The quotes in the address are bare in OpenWebUrl and must be escaped again inside the command,
  // or the JSON would break.
  EXPECT_EQ(hall.Snapshot().messages[0], R"({"cmd":"open_web","url":"https://example.test/hall?a=1&b=\"2\""})");
}

TEST_F(HallCommandsTest, CommandsArriveInTheOrderSent) {
  HallServer hall;
  Open(hall);
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) {
    Mgr().custom_msg("m" + std::to_string(i));
    expected.push_back("m" + std::to_string(i));
  }
  ASSERT_TRUE(hall.WaitForMessages(expected.size()));
  // The numbered texts make a lost, repeated or swapped message visible.
  EXPECT_EQ(hall.Snapshot().messages, expected);
}

TEST_F(HallCommandsTest, OnCloseAnnouncesTheExitThenClosesTheLink) {
  HallServer hall;
  Open(hall);
  Mgr().pay("last");
  Mgr().OnClose();
  EXPECT_FALSE(Mgr().IsOpen());
  EXPECT_EQ(Mgr().webSocket, nullptr);
  // The close code is the last thing to arrive on the link, so a snapshot taken after it holds
  // every message sent before.
  ASSERT_TRUE(hall.WaitFor([](const HallRecord& r) { return !r.closeCodes.empty(); }));
  const HallRecord seen = hall.Snapshot();
  EXPECT_EQ(seen.messages, (std::vector<std::string>{R"({"cmd":"pay","param":"last"})", "{'cmd':'game_exit'}"}));
  // 1000 is the normal closure code of WebSocket. Together with zero disconnects it shows that the
  // link ended by a close frame and not by a dropped connection.
  EXPECT_EQ(seen.closeCodes, std::vector<int>{1000});
  EXPECT_EQ(seen.disconnects, 0);
}

TEST_F(HallCommandsTest, OnDestroyAnnouncesTheExitAndDropsTheManager) {
  HallServer hall;
  Open(hall);
  QQGameMgr* before = &Mgr();
  // Marks this instance: the empty Key at the end then proves that a new manager was made. The
  // pointer must not be used after OnDestroy.
  before->Key = "kept";
  before->OnDestroy();
  EXPECT_FALSE(QQGameMgr::HasInst());
  ASSERT_TRUE(hall.WaitFor([](const HallRecord& r) { return !r.closeCodes.empty(); }));
  EXPECT_EQ(hall.Snapshot().messages, std::vector<std::string>{"{'cmd':'game_exit'}"});
  EXPECT_EQ(Mgr().Key, "");  // a fresh manager
}

TEST_F(HallCommandsTest, TheCallbackMayDropTheManager) {
  HallServer hall;
  Open(hall);
  bool called = false;
  Mgr().dgWebSocketCallBack = [&](const std::string&) {
    called = true;
    // Drops the manager from inside its own callback, so the code that delivers messages has to
    // cope with the manager going away during the call.
    QQGameMgr::Inst()->OnDestroy();
  };
  hall.Send("quit");
  // A second message is sent so that something may still be waiting when the manager goes; the
  // extra frames below give it the chance to turn up wrongly.
  hall.Send("never delivered");
  ASSERT_TRUE(StepUntil([&] { return called; }));
  engine_->StepFrames(3);
  EXPECT_FALSE(QQGameMgr::HasInst());
  ASSERT_TRUE(hall.WaitFor([](const HallRecord& r) { return !r.closeCodes.empty(); }));
  EXPECT_EQ(hall.Snapshot().messages, std::vector<std::string>{"{'cmd':'game_exit'}"});
}

TEST_F(HallCommandsTest, NothingIsSentWhileTheLinkIsNotOpen) {
  // No link at all.
  Mgr().pay("p");
  Mgr().buy_vip("v");
  Mgr().custom_msg("");
  // Without a link the exit announcement is skipped like any other send.
  Mgr().OnClose();
  EXPECT_FALSE(Mgr().IsOpen());

  // A link closed by the game: later sends go nowhere.
  HallServer hall;
  Open(hall);
  // Unlike OnClose, Close sends no exit announcement, so the hall's message list must stay empty
  // to the end.
  Mgr().Close();
  Mgr().pay("p");
  Mgr().SendMessageToHall("x");
  ASSERT_TRUE(hall.WaitFor([](const HallRecord& r) { return !r.closeCodes.empty(); }));
  engine_->StepFrames(3);
  EXPECT_TRUE(hall.Snapshot().messages.empty());
}

TEST_F(HallCommandsTest, AccessKeysNeverReachALog) {
  const std::string key = "K-7f3a9c-secret";
  const std::string pfkey = "PF-51d2e8-secret";
  {
    // A full session: a refused start, a link with messages, commands and a
    // close from the hall, a reconnect, an error.
    HallServer hall;
    // "port=x" has no digits, so this start is refused. The keys are among its arguments, which
    // puts the refusal's log lines under the same check.
    StartWith({"game", "port=" + std::string("x"), "id=ABC", "key=" + key, "pfkey=" + pfkey});
    StartWith(HallArgs(hall.port()));
    ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogOpened)));
    hall.Send("welcome");
    ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogMessage) + "welcome"));
    Mgr().pay("1");
    Mgr().buy_vip("2");
    Mgr().custom_msg("");
    Mgr().OutputConsoleMsg("console text");
    // Three messages are due, from pay, buy_vip and custom_msg; the console text goes to the log
    // and not to the hall.
    ASSERT_TRUE(hall.WaitForMessages(3));
    hall.CloseWith(1001, "bye");
    ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogClosed) + "bye"));
    Mgr().ReConnect();
    // The first opening is still in the log, so the second one is awaited by count.
    ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogOpened), 2));
    hall.Drop();
    ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogError)));
    Mgr().OnClose();
  }
  // The manager must still hold both keys; otherwise their absence from the logs would prove
  // nothing.
  EXPECT_EQ(Mgr().Key, key);
  EXPECT_EQ(Mgr().Pfkey, pfkey);
  EXPECT_TRUE(HasLog(Info("console text")));

  const std::string file = LogFileText();
  EXPECT_NE(file.find("QQGameMgr 连接建立成功"), std::string::npos);  // the file is the one written
  std::vector<std::string> everything = Logs();
  for (const auto& c : Console()) everything.push_back(c);
  everything.push_back(file);
  for (const auto& text : everything) {
    EXPECT_EQ(text.find(key), std::string::npos) << text;
    EXPECT_EQ(text.find(pfkey), std::string::npos) << text;
    // The inner parts are searched for as well, so a key that is cut short or only partly masked
    // is also caught.
    EXPECT_EQ(text.find("7f3a9c"), std::string::npos) << text;
    EXPECT_EQ(text.find("51d2e8"), std::string::npos) << text;
  }
}

}  // namespace

namespace {

TEST(HallTextBytes, GetBytesGivesTheUtf8Bytes) {
  // getBytes needs no link, so a manager is built directly instead of through the fixture.
  hybrid::QQGameMgr mgr;
  EXPECT_EQ(mgr.getBytes("a元"), (std::vector<std::uint8_t>{'a', 0xE5, 0x85, 0x83}));
  EXPECT_EQ(mgr.getBytes("\xFF"), (std::vector<std::uint8_t>{0xEF, 0xBF, 0xBD}));
  EXPECT_TRUE(mgr.getBytes("").empty());
}

TEST_F(HallCommandsTest, HallTextsCarryingTheKeysAreLoggedWithTheKeysMasked) {
  // The pfkey holds the key: it is masked whole, not around the key.
  const std::string key = "K-7f3a9c-secret";
  // Masking the shorter key first would turn this into PF-***-51d2e8 and leave the rest of the
  // pfkey readable.
  const std::string pfkey = "PF-K-7f3a9c-secret-51d2e8";
  HallServer hall;
  std::vector<std::string> received;
  // Set before the start, so no message can arrive ahead of the callback.
  Mgr().dgWebSocketCallBack = [&](const std::string& m) { received.push_back(m); };
  StartWith({"game", "port=" + std::to_string(hall.port()), "id=ABC", "key=" + key, "pfkey=" + pfkey});
  ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogOpened)));
  // The key appears twice, in "key" and "again", to show that every occurrence is masked and not
  // just the first.
  const std::string answer =
      R"({"cmd":"login","key":")" + key + R"(","pfkey":")" + pfkey + R"(","again":")" + key + R"("})";
  hall.Send(answer);
  // The close reason is text from the hall too and reaches the log by another path than messages,
  // so it carries the key as well.
  hall.CloseWith(4000, "bad key " + key);
  ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogClosed) + "bad key ***"));

  // The game code gets the message as it came; the log does not.
  EXPECT_EQ(received, std::vector<std::string>{answer});
  EXPECT_TRUE(HasLog(Info(QQGameMgr::kLogMessage) + R"({"cmd":"login","key":"***","pfkey":"***","again":"***"})"));
  std::vector<std::string> everything = Logs();
  for (const auto& c : Console()) everything.push_back(c);
  everything.push_back(LogFileText());
  EXPECT_NE(everything.back().find("bad key ***"), std::string::npos);  // the file is the one written
  for (const auto& text : everything) {
    EXPECT_EQ(text.find("7f3a9c"), std::string::npos) << text;
    EXPECT_EQ(text.find("51d2e8"), std::string::npos) << text;
  }
}

}  // namespace
