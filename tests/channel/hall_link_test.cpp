// The game-hall link against a real WebSocket server on loopback: the
// address asked for, the four link events with their log lines, the hall's
// messages reaching the game on the main thread in order, reconnecting, and
// the starts that must not connect.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/channel/hall_test_support.h"

namespace {

using hall_test::HallFixture;
using hall_test::HallRecord;
using hall_test::HallServer;
using hybrid::QQGameMgr;

// Takes QQGameMgr's link through opening, messages, closing, errors and reconnecting, with
// HallServer as the other end. Tests act on one side, wait for the hall's record or for a log
// line, and then compare. Log lines accumulate, so a second opening is awaited with a count of 2.
// The webSocket member tells the states apart: it is null after Close or a refused start, but
// stays set, with HasEnded true, after the hall closes or drops the link.
class HallLinkTest : public HallFixture {};

TEST_F(HallLinkTest, StartConnectsToTheLoopbackPathOfTheOpenid) {
  HallServer hall;
  StartWith(HallArgs(hall.port(), "ABC"));
  ASSERT_TRUE(hall.WaitForLinks(1));
  ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogOpened)));

  const HallRecord seen = hall.Snapshot();
  // Stops here if there is no request, because the next lines read element 0.
  ASSERT_EQ(seen.targets.size(), 1u);
  EXPECT_EQ(seen.targets[0], "/websocket/ABC");
  EXPECT_EQ(seen.hosts[0], "127.0.0.1:" + std::to_string(hall.port()));
  EXPECT_TRUE(Mgr().IsOpen());
  EXPECT_EQ(Mgr().Openid, "ABC");
  EXPECT_EQ(Mgr().Port, hall.port());
  EXPECT_EQ(Mgr().Key, "K-7f3a9c-secret");
  EXPECT_EQ(Mgr().Pfkey, "PF-51d2e8-secret");
  EXPECT_EQ(Mgr().CommandLineArgs, HallArgs(hall.port(), "ABC"));
  // The command line is the argument list joined with single spaces, including the program path in
  // front.
  EXPECT_EQ(Mgr().CommandLine, "/games/qzthy/hybrid-boot port=" + std::to_string(hall.port()) +
                                   " id=ABC key=K-7f3a9c-secret pfkey=PF-51d2e8-secret");
}

TEST_F(HallLinkTest, AnOpenidOnlyEverLandsInThePath) {
  HallServer hall;
  StartWith({"game", "port=" + std::to_string(hall.port()), "id=A B?x#y\r\nX-Injected: 1"});
  ASSERT_TRUE(hall.WaitFor([](const HallRecord& r) { return !r.targets.empty(); }));
  // Characters with a meaning in a request are percent-encoded: a bare ? would start a query, and
  // a bare line break would end the request line and let the rest pass as a header of its own.
  EXPECT_EQ(hall.Snapshot().targets[0], "/websocket/A%20B%3Fx%23y%0D%0AX-Injected%3A%201");
}

TEST_F(HallLinkTest, HallMessagesReachTheCallbackInOrderDuringTheFrame) {
  HallServer hall;
  std::vector<std::string> received;
  bool allInFrame = true;
  Mgr().dgWebSocketCallBack = [&](const std::string& message) {
    // Combining with the earlier value keeps the result false once a single call came outside a
    // step or off the main thread.
    allInFrame = allInFrame && inStep_ && engine_->IsMainThread();
    received.push_back(message);
  };
  StartWith(HallArgs(hall.port()));
  // Waits for the hall's side of the link and not for the opened line, so the opening and the
  // first messages can be pending together. That gives the order check at the end its point.
  ASSERT_TRUE(hall.WaitForLinks(1));
  // The list includes text beyond ASCII and an empty message, which must reach the callback like
  // the others.
  const std::vector<std::string> sent{"first", R"({"cmd":"login","ret":0})", "第三条", ""};
  for (const auto& m : sent) hall.Send(m);

  ASSERT_TRUE(StepUntil([&] { return received.size() == sent.size(); }));
  EXPECT_EQ(received, sent);
  EXPECT_TRUE(allInFrame);
  std::vector<std::string> messageLogs;
  for (const auto& line : Logs())
    if (line.rfind(Info(QQGameMgr::kLogMessage), 0) == 0) messageLogs.push_back(line);
  ASSERT_EQ(messageLogs.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(messageLogs[i], Info(QQGameMgr::kLogMessage) + sent[i]);
  // The opening is reported before the first message.
  const auto logs = Logs();
  const auto opened = std::find(logs.begin(), logs.end(), Info(QQGameMgr::kLogOpened));
  const auto first = std::find(logs.begin(), logs.end(), Info(QQGameMgr::kLogMessage) + "first");
  // If the opened line were missing, its iterator would be the end of the list and the comparison
  // would fail as well.
  EXPECT_LT(opened, first);
}

TEST_F(HallLinkTest, MessagesWithoutACallbackAreOnlyLogged) {
  HallServer hall;
  // No callback is set, so delivery must check for one before calling it.
  StartWith(HallArgs(hall.port()));
  ASSERT_TRUE(hall.WaitForLinks(1));
  hall.Send("hello");
  EXPECT_TRUE(StepUntilLog(Info(QQGameMgr::kLogMessage) + "hello"));
}

TEST_F(HallLinkTest, HallCloseFrameLogsItsMessageAndReconnectOpensANewLink) {
  HallServer hall;
  std::vector<std::string> received;
  Mgr().dgWebSocketCallBack = [&](const std::string& m) { received.push_back(m); };
  StartWith(HallArgs(hall.port()));
  ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogOpened)));

  Mgr().ReConnect();  // open: nothing happens
  hall.CloseWith(1000, "hall is shutting down");
  ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogClosed) + "hall is shutting down"));
  EXPECT_FALSE(Mgr().IsOpen());
  EXPECT_TRUE(Mgr().webSocket->HasEnded());
  // Still one accepted link, which proves that ReConnect did nothing while the first was open.
  EXPECT_EQ(hall.Snapshot().accepted, 1);

  Mgr().ReConnect();
  ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogOpened), 2));
  EXPECT_TRUE(Mgr().IsOpen());
  const HallRecord seen = hall.Snapshot();
  EXPECT_EQ(seen.accepted, 2);
  // Reconnecting takes openid and port from the earlier start, so both requests ask for the same
  // path.
  EXPECT_EQ(seen.targets, (std::vector<std::string>{"/websocket/ABC", "/websocket/ABC"}));

  hall.Send("after reconnect");
  ASSERT_TRUE(StepUntil([&] { return !received.empty(); }));
  // The callback belongs to the manager and not to the link, so it still works after the
  // reconnect.
  EXPECT_EQ(received, std::vector<std::string>{"after reconnect"});
  Mgr().pay("1");
  ASSERT_TRUE(hall.WaitForMessages(1));
  EXPECT_EQ(hall.Snapshot().messages, std::vector<std::string>{R"({"cmd":"pay","param":"1"})"});
}

TEST_F(HallLinkTest, DroppedConnectionIsAnErrorAndReconnectRecovers) {
  HallServer hall;
  StartWith(HallArgs(hall.port()));
  ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogOpened)));

  EXPECT_FALSE(Mgr().webSocket->HasEnded());
  hall.Drop();
  ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogError)));
  EXPECT_FALSE(Mgr().IsOpen());
  EXPECT_TRUE(Mgr().webSocket->HasEnded());
  // A connection lost without a close frame is reported as an error only, never as a close.
  EXPECT_FALSE(HasLog(Info(QQGameMgr::kLogClosed)));
  // Sending on the dead link is skipped.
  Mgr().pay("lost");

  Mgr().ReConnect();
  ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogOpened), 2));
  Mgr().SendMessageToHall("again");
  ASSERT_TRUE(hall.WaitForMessages(1));
  // Only "again" arrives: a command skipped on the dead link is not stored and sent later.
  EXPECT_EQ(hall.Snapshot().messages, std::vector<std::string>{"again"});
}

TEST_F(HallLinkTest, RefusedUpgradeLogsTheHallsStatus) {
  // This hall answers the upgrade request with 404, so no WebSocket is set up.
  HallServer hall(404);
  StartWith(HallArgs(hall.port()));
  ASSERT_TRUE(StepUntilLog(Info("QQGameMgrStatus Code from Server: 404 and Message: Not Found")));
  EXPECT_FALSE(Mgr().IsOpen());
  EXPECT_FALSE(HasLog(Info(QQGameMgr::kLogOpened)));
  EXPECT_NE(Mgr().webSocket, nullptr);  // kept until a reconnect replaces it
}

TEST_F(HallLinkTest, NoHallListeningIsAnErrorWithoutStatus) {
  StartWith(HallArgs(hall_test::UnusedPort()));
  ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogError)));
  EXPECT_FALSE(Mgr().IsOpen());
  EXPECT_TRUE(Mgr().webSocket->HasEnded());
  // Comparing the whole log shows there is just the error line, with no status line, since no
  // server answered.
  EXPECT_EQ(Logs(), std::vector<std::string>{Info(QQGameMgr::kLogError)});
}

TEST_F(HallLinkTest, CloseEndsTheLinkWithoutFurtherReports) {
  HallServer hall;
  std::vector<std::string> received;
  Mgr().dgWebSocketCallBack = [&](const std::string& m) { received.push_back(m); };
  StartWith(HallArgs(hall.port()));
  ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogOpened)));

  Mgr().Close();
  EXPECT_FALSE(Mgr().IsOpen());
  EXPECT_EQ(Mgr().webSocket, nullptr);
  ASSERT_TRUE(hall.WaitFor([](const HallRecord& r) { return r.closeCodes.size() == 1; }));
  EXPECT_EQ(hall.Snapshot().closeCodes, std::vector<int>{1000});
  EXPECT_TRUE(hall.Snapshot().messages.empty());
  // Runs some frames so that a late report of the close would have time to appear before the log
  // is checked.
  engine_->StepFrames(3);
  EXPECT_FALSE(HasLog(Info(QQGameMgr::kLogClosed)));
  EXPECT_TRUE(received.empty());

  Mgr().Close();  // not open: nothing
  Mgr().ReConnect();
  // Close keeps the openid and port, so the link can be opened again without new arguments.
  EXPECT_TRUE(StepUntilLog(Info(QQGameMgr::kLogOpened), 2));
}

// The logs field is the complete list of expected lines in order, so an extra line fails the case
// too.
struct RefusedStart {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> logs;
};

void PrintTo(const RefusedStart& c, std::ostream* os) { *os << c.name; }

class HallRefusedStartTest : public HallFixture, public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(HallRefusedStartTest, LogsWhyAndDoesNotConnect) {
  // A hall listens in every case, so a connection made by mistake through its port would show up
  // in its targets.
  HallServer hall;
  std::vector<std::string> args = GetParam().args;
  // The hall's port is known only at run time, so the marker in the row is replaced in a copy of
  // the arguments.
  for (auto& a : args)
    if (a == "port=<hall>") a = "port=" + std::to_string(hall.port());
  StartWith(args);
  EXPECT_EQ(Mgr().webSocket, nullptr);
  EXPECT_FALSE(Mgr().IsOpen());
  engine_->StepFrames(3);
  EXPECT_EQ(Logs(), GetParam().logs);
  EXPECT_TRUE(hall.Snapshot().targets.empty());
}

// An unusable port gives two lines: first the exact reason, then the general one, because the port
// is left at 0 and counts as missing. For example, 70000 is above 65535 and is logged as out of
// range before the start is refused.
INSTANTIATE_TEST_SUITE_P(
    Starts, HallRefusedStartTest,
    ::testing::Values(
        RefusedStart{"EmptyCommandLine", {}, {"[INFO]QQGameMgr 启动命令行参数为空! 请检查测试环境"}},
        RefusedStart{"NoPort", {"game", "id=ABC"}, {"[INFO]QQGameMgr 未检查到openid和端口号! 请检查游戏是否配置了websocket启动"}},
        RefusedStart{"NoOpenid", {"game", "port=<hall>"},
                     {"[INFO]QQGameMgr 未检查到openid和端口号! 请检查游戏是否配置了websocket启动"}},
        RefusedStart{"PortWithoutDigits",
                     {"game", "port=abc", "id=ABC"},
                     {"[INFO]QQGameMgr 端口参数中没有数字, 无法读取端口号! 请检查启动命令行",
                      "[INFO]QQGameMgr 未检查到openid和端口号! 请检查游戏是否配置了websocket启动"}},
        RefusedStart{"PortOutOfRange",
                     {"game", "port=70000", "id=ABC"},
                     {"[INFO]QQGameMgr 端口参数不是有效的端口号(1-65535)! 请检查启动命令行",
                      "[INFO]QQGameMgr 未检查到openid和端口号! 请检查游戏是否配置了websocket启动"}}),
    [](const ::testing::TestParamInfo<RefusedStart>& info) { return std::string(info.param.name); });

TEST_F(HallLinkTest, ReconnectWithoutStartArgumentsDoesNotConnect) {
  // A manager that was never started has neither openid nor port, so it takes the same refusal as
  // a start without them.
  Mgr().ReConnect();
  EXPECT_EQ(Mgr().webSocket, nullptr);
  EXPECT_EQ(Logs(), std::vector<std::string>{Info(QQGameMgr::kLogNoOpenidOrPort)});
}

TEST_F(HallLinkTest, TheEngineEndingFirstDropsLaterReports) {
  HallServer hall;
  int calls = 0;
  Mgr().dgWebSocketCallBack = [&](const std::string&) { ++calls; };
  StartWith(HallArgs(hall.port()));
  ASSERT_TRUE(StepUntilLog(Info(QQGameMgr::kLogOpened)));
  // The engine goes before the manager here, so reports from the link no longer have a main loop
  // to run in.
  engine_.reset();
  hall.Send("nobody hears this");
  hall.Drop();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the worker see both
  // Ends the manager while reports may still be undelivered; the count is read afterwards, so a
  // callback made during destruction would be caught too.
  QQGameMgr::Destroy();
  EXPECT_EQ(calls, 0);
}

}  // namespace
