/*
 * Turns the start-up arguments into a WebSocket link to the hall and carries text both ways.
 * Start() fills the identity and port fields, BuildConnection() creates a link with its handlers,
 * and Connect() opens it; ReConnect() repeats the last two steps from the same fields. The
 * commands go out through SendMessageToHall(), which drops them while the link is not open. Texts
 * from the hall pass through MaskKeys() before they are logged.
 */
#include "hybrid/channel/hall/qq_game_mgr.h"

#include <nlohmann/json.hpp>

#include "hybrid/channel/hall/hall_arguments.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/foundation/singletons/process_slot.h"
#include "hybrid/foundation/text_composite_format.h"
#include "hybrid/foundation/text_search.h"
#include "hybrid/foundation/text_unicode.h"
#include "hybrid/foundation/text_uri_escape.h"

namespace hybrid {

namespace {

std::vector<std::string>& CommandLineSlot() { return detail::ProcessSlot<std::vector<std::string>, QQGameMgr>(); }

// JSON text of a command; ill-formed UTF-8 becomes U+FFFD instead of failing.
std::string Dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// No quoting is added, so an argument holding a space can't be told apart afterwards; parsing
// therefore works on the list, not on this text.
std::string Join(const std::vector<std::string>& args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) line += ' ';
    line += args[i];
  }
  return line;
}

void LogInfo(std::string_view a, std::string_view b = {}) { TCFC::TINFO(std::string(a).append(b)); }

}  // namespace

void QQGameMgr::SetCommandLineArgs(std::vector<std::string> args) { CommandLineSlot() = std::move(args); }

std::vector<std::string> QQGameMgr::GetCommandLineArgs() { return CommandLineSlot(); }

std::string QQGameMgr::OpenWebUrl() {
  // A setting of any type other than string falls back to the default address.
  const nlohmann::json url = DeploymentSettings::Section(kOpenWebUrlSetting);
  return url.is_string() ? url.get<std::string>() : std::string(kDefaultOpenWebUrl);
}

void QQGameMgr::Start() {
  CommandLineArgs = GetCommandLineArgs();
  CommandLine = Join(CommandLineArgs);
  // True for an empty list and also for a single empty argument; two empty ones already join to "
  // " and pass.
  if (CommandLine.empty()) {
    LogInfo(kLogNoCommandLine);
    return;
  }

  // The current fields go in as starting values, and whatever ApplyHallArguments leaves there is
  // written back below.
  HallLaunchValues values{Openid, Key, Pfkey, Port, HallPortProblem::None};
  ApplyHallArguments(CommandLineArgs, values);
  Openid = std::move(values.Openid);
  Key = std::move(values.Key);
  Pfkey = std::move(values.Pfkey);
  Port = values.Port;
  // The argument itself is not echoed: it may carry other values of the
  // command line.
  if (values.portProblem == HallPortProblem::NoDigits) LogInfo(kLogPortNoDigits);
  if (values.portProblem == HallPortProblem::OutOfRange) LogInfo(kLogPortOutOfRange);

  // Both are needed to form the address; a missing Key or Pfkey doesn't stop the start.
  if (Port == 0 || Openid.empty()) {
    LogInfo(kLogNoOpenidOrPort);
    return;
  }
  BuildConnection();
  Connect();
}

void QQGameMgr::BuildConnection() {
  // The old link goes first: its destructor drops its handlers, so it can't report into this
  // manager alongside the new one. This may wait for the old worker up to the close limit.
  webSocket.reset();
  HallWebSocket::Handlers handlers;
  handlers.onOpen = [] { LogInfo(kLogOpened); };
  handlers.onMessage = [this](const std::string& message) {
    LogInfo(kLogMessage, MaskKeys(message));
    // A copy: the game code may replace the callback, or drop this manager,
    // while it runs.
    if (DGWebSocketString callback = dgWebSocketCallBack) callback(message);
  };
  handlers.onClosed = [this](std::uint16_t, const std::string& message) { LogInfo(kLogClosed, MaskKeys(message)); };
  handlers.onError = [this](const std::optional<HallWebSocket::HandshakeResponse>& response) {
    LogInfo(kLogError,
            response ? StringFormat(kLogErrorResponse, response->statusCode, MaskKeys(response->message)) : "");
  };
  // The id only ever lands in the request path.
  webSocket = std::make_unique<HallWebSocket>(std::string(kHallHost), static_cast<std::uint16_t>(Port),
                                              std::string(kWebSocketPath) + EscapeDataString(Openid),
                                              std::move(handlers));
}

std::string QQGameMgr::MaskKeys(std::string_view text) const {
  // The longer key first, so that one holding the other is masked whole.
  const bool keyFirst = Key.size() >= Pfkey.size();
  // With Key "abcd" and Pfkey "ab", replacing Pfkey first would turn "abcd" into "***cd" and leave
  // part of Key readable. Empty keys are skipped.
  std::string masked(text);
  for (const std::string* key : {keyFirst ? &Key : &Pfkey, keyFirst ? &Pfkey : &Key})
    if (!key->empty()) masked = ReplaceOrdinal(masked, *key, kMaskedKey);
  return masked;
}

void QQGameMgr::Connect() {
  if (webSocket) webSocket->Open();
}

void QQGameMgr::ReConnect() {
  // A link still in its handshake is not open, so calling this then drops that attempt and starts
  // another.
  if (IsOpen()) return;
  if (Port == 0 || Openid.empty()) {
    LogInfo(kLogNoOpenidOrPort);
    return;
  }
  // A link object opens only once, so a retry needs a new one.
  BuildConnection();
  Connect();
}

bool QQGameMgr::IsOpen() const { return webSocket && webSocket->IsOpen(); }

void QQGameMgr::Close() {
  if (!IsOpen()) return;
  webSocket->Close();
  webSocket.reset();
}

void QQGameMgr::SendMessageToHall(std::string_view cmd) {
  if (!IsOpen()) return;
  // A link that failed meanwhile refuses silently, as sending on a closed
  // link does.
  if (!webSocket->Send(SanitizeUtf8(cmd)) && webSocket->IsOpen()) TCFC::TWARNING(kLogSendQueueFull);
}

void QQGameMgr::pay(std::string_view param) {
  nlohmann::ordered_json command;
  command["cmd"] = "pay";
  command["param"] = std::string(param);
  SendMessageToHall(Dump(command));
}

void QQGameMgr::buy_vip(std::string_view param) {
  // Dump() supplies the quotes around the value: param a"b is sent as "a\"b". The leading space is
  // part of the message.
  SendMessageToHall(" {\"cmd\":\"buy_vip\",\"param\":" + Dump(std::string(param)) + "}");
}

void QQGameMgr::custom_msg(std::string_view param) {
  if (!param.empty()) {
    // Sent without a JSON wrapper, so the caller must pass a complete command.
    SendMessageToHall(param);
    return;
  }
  nlohmann::ordered_json command;
  command["cmd"] = "open_web";
  command["url"] = OpenWebUrl();
  SendMessageToHall(Dump(command));
}

void QQGameMgr::OnClose() {
  // Must come before Close(), which still sends what is queued but drops the link afterwards.
  SendMessageToHall(kGameExitCommand);
  Close();
}

void QQGameMgr::OnDestroy() {
  OnClose();
  // HasInst() is asked first so that Inst() isn't called when there is no instance; a manager that
  // isn't the singleton leaves it alone.
  if (HasInst() && Inst() == this) ResetInst();
}

void QQGameMgr::OutputConsoleMsg(std::string_view msg) { TCFC::TINFO(msg); }

std::vector<std::uint8_t> QQGameMgr::getBytes(std::string_view message) {
  const std::string text = SanitizeUtf8(message);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace hybrid
