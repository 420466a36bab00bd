// QQGameMgr: the desktop game's link to the QQ game hall.
//
// The hall starts the game with the player's identity and the local port of
// its WebSocket on the command line (hall_arguments.h) and then talks to the
// game over a WebSocket at ws://127.0.0.1:<Port>/websocket/<Openid>. Start()
// reads the arguments and opens the link; every text message of the hall is
// logged and handed to dgWebSocketCallBack on the main thread, in the order
// the hall sent them; the game sends the hall JSON commands (pay, buy_vip,
// custom_msg) and announces its exit (OnClose).
//
// The command line: the host does not hand argv to the layer, so the player
// passes the game's arguments once at start-up with SetCommandLineArgs():
// its own path (argv[0]) and the arguments that are not the player's own
// options, as it received them. Start() reads them from there. CommandLine
// is the arguments joined with single spaces.
//
// Log lines (TCFC::TINFO): the four link events, the missing-argument lines
// and a line for an unusable port argument. Key and Pfkey are kept for the
// game code only: no log line ever holds them (nor the command line). The
// texts of the hall that are logged (its messages, the reason of its close,
// the status message of a refused opening) may carry them, as the hall's
// answer to a login would: there every occurrence of either key is logged as
// kMaskedKey, while dgWebSocketCallBack gets the message as it came.
//
// The open-web address of custom_msg("") is the deployment setting
// "hallOpenWebUrl" (DeploymentSettings), kDefaultOpenWebUrl without one.
//
// A plain lazy singleton (Inst()); OnDestroy() announces the exit and drops
// it, Destroy() drops it without a word to the hall. Main thread only, with a
// current host engine while a link is open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hybrid/channel/hall/hall_web_socket.h"
#include "hybrid/foundation/singletons/inst_accessors.h"

namespace hybrid {

class QQGameMgr : public LazyInst<QQGameMgr> {
 public:
  using DGWebSocketString = std::function<void(const std::string& str)>;

  // Where the hall listens, and the path before the player id.
  static constexpr std::string_view kHallHost = "127.0.0.1";
  static constexpr std::string_view kWebSocketPath = "/websocket/";
  static constexpr std::string_view kDefaultOpenWebUrl = "https://qqgame.qq.com/";
  // Key of the open-web address in the deployment settings.
  static constexpr std::string_view kOpenWebUrlSetting = "hallOpenWebUrl";

  // Log texts.
  static constexpr std::string_view kLogNoCommandLine = "QQGameMgr 启动命令行参数为空! 请检查测试环境";
  static constexpr std::string_view kLogNoOpenidOrPort = "QQGameMgr 未检查到openid和端口号! 请检查游戏是否配置了websocket启动";
  static constexpr std::string_view kLogPortNoDigits = "QQGameMgr 端口参数中没有数字, 无法读取端口号! 请检查启动命令行";
  static constexpr std::string_view kLogPortOutOfRange = "QQGameMgr 端口参数不是有效的端口号(1-65535)! 请检查启动命令行";
  static constexpr std::string_view kLogOpened = "QQGameMgr 连接建立成功";
  static constexpr std::string_view kLogMessage = "QQGameMgr 收到大厅消息：";
  static constexpr std::string_view kLogClosed = "QQGameMgr 连接关闭：";
  static constexpr std::string_view kLogError = "QQGameMgr";
  static constexpr std::string_view kLogErrorResponse = "Status Code from Server: {0} and Message: {1}";
  // Warning when the link's outgoing queue is full (the hall has stopped
  // reading) and a message is dropped.
  static constexpr std::string_view kLogSendQueueFull = "QQGameMgr 发送队列已满, 消息未发送";

  // What a logged hall text shows in place of Key or Pfkey.
  static constexpr std::string_view kMaskedKey = "***";

  // The exit announcement (single quotes, as the hall expects it).
  static constexpr std::string_view kGameExitCommand = "{'cmd':'game_exit'}";

  // Player id from the command line (empty when missing).
  std::string Openid;
  // Access keys from the command line, kept for the game code; never logged.
  std::string Key;
  std::string Pfkey;
  // Local port of the hall (0 when missing or unusable).
  std::int32_t Port = 0;
  std::string CommandLine;
  std::vector<std::string> CommandLineArgs;
  // The link to the hall, or none.
  std::unique_ptr<HallWebSocket> webSocket;
  // Kept for the game code.
  DGWebSocketString dgOnWebSocketLoginCallBack;
  // Receives every message of the hall, on the main thread.
  DGWebSocketString dgWebSocketCallBack;

  QQGameMgr() = default;
  ~QQGameMgr() = default;
  QQGameMgr(const QQGameMgr&) = delete;
  QQGameMgr& operator=(const QQGameMgr&) = delete;

  // The player's arguments as it received them (process-wide).
  static void SetCommandLineArgs(std::vector<std::string> args);
  static std::vector<std::string> GetCommandLineArgs();

  // Drops the singleton (closing its link, without the exit announcement).
  static void Destroy() { ResetInst(); }

  // The address custom_msg("") asks the hall to open.
  static std::string OpenWebUrl();

  // Reads the command line and connects; missing or unusable arguments stop
  // with a log line and no connection.
  void Start();
  // Opens the built connection (nothing without one).
  void Connect();
  // When the link is not open: builds a new connection and opens it (with
  // the missing-argument line instead when Start found no port or id).
  void ReConnect();
  bool IsOpen() const;
  // When open: closes the link and drops it with its handlers; returns
  // within about a second also when the hall has stopped reading.
  void Close();

  // One text message to the hall when the link is open; otherwise nothing.
  // A full outgoing queue drops the message with kLogSendQueueFull.
  void SendMessageToHall(std::string_view cmd);
  // {"cmd":"pay","param":<param as a JSON string>}
  void pay(std::string_view param);
  // " {\"cmd\":\"buy_vip\",\"param\":\"" + param + "\"}"; characters that
  // would end the JSON string early (quote, backslash, control characters)
  // are escaped.
  void buy_vip(std::string_view param);
  // The text itself; an empty one sends {"cmd":"open_web","url":OpenWebUrl()}.
  void custom_msg(std::string_view param);
  // Sends kGameExitCommand, then Close().
  void OnClose();
  // OnClose(), then drops the singleton (`this` is gone afterwards).
  void OnDestroy();

  void OutputConsoleMsg(std::string_view msg);
  // The text's UTF-8 bytes (ill-formed sequences as U+FFFD).
  std::vector<std::uint8_t> getBytes(std::string_view message);

 private:
  void BuildConnection();
  // `text` with every occurrence of Key and Pfkey replaced by kMaskedKey.
  std::string MaskKeys(std::string_view text) const;
};

}  // namespace hybrid
