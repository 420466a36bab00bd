// Secrets stay secret: the whole start-up flow of the player runs on a demo
// deployment to the game state with everything it says captured (its
// standard output and error, which carry the engine log, the events file,
// and every file it leaves in the persistent folder and the cache, the
// daily log files included); none of it may hold the address web service's
// shared constant, the signing key (as its file's text, its base64 body, or
// its 32-byte seed in hexadecimal) or the game hall's access keys, in UTF-8
// or in UTF-16 little-endian.
//
// The player is started the way the QQ game hall starts the game (port=,
// id=, key=, pfkey= with long random keys), against a stand-in hall on
// loopback whose first message carries both keys back, as a hall's answer
// to the game's login could; the game code opens the link, its login waits
// for that answer, and the game's end announces the exit to the hall.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "boot_support.h"
#include "tests/channel/hall_test_server.h"
#include "tests/foundation/daily_log_support.h"

namespace secrets_test {

namespace fs = std::filesystem;

std::string Utf16Le(const std::string& ascii) {
  std::string out;
  for (const char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

std::string Hex(const std::string& bytes, bool upper) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  const char* digits = upper ? kUpper : kLower;
  std::string out;
  for (const char c : bytes) {
    out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(digits[static_cast<unsigned char>(c) & 0x0f]);
  }
  return out;
}

// The forms in which the signing key could leak.
std::vector<std::pair<std::string, std::string>> KeyForms(const std::string& pem) {
  std::vector<std::pair<std::string, std::string>> forms;
  std::string body;
  std::istringstream lines(pem);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line.rfind("-----", 0) != 0) body += line;
  if (body.empty()) return forms;
  forms.emplace_back("the signing key's base64 body", body);
  std::string der(body.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(der.data()),
                                reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(body.size()));
  const std::size_t pad = body.ends_with("==") ? 2 : body.ends_with("=") ? 1 : 0;
  if (n >= static_cast<int>(32 + pad)) {
    der.resize(static_cast<std::size_t>(n) - pad);
    // An Ed25519 private key's DER ends with its 32-byte seed.
    const std::string seed = der.substr(der.size() - 32);
    forms.emplace_back("the signing key's seed in hexadecimal", Hex(seed, false));
    forms.emplace_back("the signing key's seed in hexadecimal", Hex(seed, true));
  }
  return forms;
}

// A long random text, unique to this run.
std::string RandomText(const std::string& prefix) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::random_device device;
  std::uniform_int_distribution<int> pick(0, 61);
  std::string text = prefix;
  for (int i = 0; i < 40; ++i) text += kDigits[pick(device)];
  return text;
}

TEST(Secrets, NeitherTheSharedConstantNorTheSigningKeyNorTheHallKeysAppearInAnythingThePlayerSaysOrLeaves) {
  if (const auto missing = boot_support::MissingParts()) GTEST_SKIP() << "no player deployment here: " << *missing;
  host::testing_support::TempDir dir;
  boot_support::Deployment d;
  ASSERT_EQ(d.Make(dir.path() / "deployment"), "");
  ASSERT_FALSE(d.sharedConstant.empty()) << "the demo settings name no shared constant";
  ASSERT_FALSE(d.signingKey.empty());

  // Two runs: the addresses from Update.ini as configured, then from the
  // address web service, which signs its requests with the shared constant.
  devserver::AddressServiceSettings service;
  service.sharedConstant = d.sharedConstant;
  d.server->SetAddressService(service);
  // The game hall: its player id and access keys, and its answer to the
  // game's login, which carries the keys back.
  hall_test::HallServer hall;
  const std::string openid = RandomText("OPENID");
  const std::string hallKey = RandomText("HALLKEY");
  const std::string hallPfkey = RandomText("HALLPFKEY");
  const std::string loginAnswer =
      R"({"cmd":"login","ret":0,"openid":")" + openid + R"(","key":")" + hallKey + R"(","pfkey":")" + hallPfkey +
      R"("})";
  const std::string loggedAnswer =
      R"({"cmd":"login","ret":0,"openid":")" + openid + R"(","key":"***","pfkey":"***"})";
  const std::vector<std::string> hallArgs = {"port=" + std::to_string(hall.port()), "id=" + openid,
                                             "key=" + hallKey, "pfkey=" + hallPfkey};

  std::vector<fs::path> outputs, eventFiles;
  int links = 0;
  for (const bool webService : {false, true}) {
    const std::string name = webService ? "web-service" : "configured";
    const fs::path events = dir.path() / (name + ".events");
    const fs::path output = dir.path() / (name + ".log");
    std::vector<std::string> args = d.PlayerArgs(events);
    if (webService) {
      args.insert(args.end(), {"--set", "CAppCore._URLFROMWEB_=true", "--set",
                               "CAppCore._WebServiceURL_=" + d.server->HostAndPort()});
    }
    args.insert(args.end(), hallArgs.begin(), hallArgs.end());
    boot_support::Process player(args, output);
    // The hall answers once the game has connected.
    ++links;
    ASSERT_TRUE(hall.WaitForLinks(links)) << name << ": the game never connected to the hall\n"
                                          << reliability::ReadAll(output);
    hall.Send(loginAnswer);
    hall.Send("welcome");
    ASSERT_EQ(player.Wait(), 0) << name << "\n" << reliability::ReadAll(output);
    outputs.push_back(output);
    eventFiles.push_back(events);
  }
  EXPECT_GT(d.server->CountRequests("/Resources_WebService.asmx/GetUrlByPacket2"), 0u)
      << "the address web service was never asked";

  // The keys were in play: the hall saw the game connect with the player id
  // of the command line, and heard its exit; the game logged the answer with
  // the keys masked.
  ASSERT_TRUE(hall.WaitFor([](const hall_test::HallRecord& r) { return r.closeCodes.size() >= 2; }));
  const hall_test::HallRecord seen = hall.Snapshot();
  const std::string path = "/websocket/" + openid;
  EXPECT_EQ(seen.targets, (std::vector<std::string>{path, path}));
  EXPECT_EQ(seen.messages, (std::vector<std::string>{"{'cmd':'game_exit'}", "{'cmd':'game_exit'}"}));
  EXPECT_EQ(seen.closeCodes, (std::vector<int>{1000, 1000}));
  std::string dailyLog;
  for (const fs::path& folder : {d.Persistent(), d.Cache()}) dailyLog += daily_log_support::DailyLogText(folder);
  for (const std::string& line : {std::string("QQGameMgr 连接建立成功"), "QQGameMgr 收到大厅消息：" + loggedAnswer,
                                  std::string("QQGameMgr 收到大厅消息：welcome")}) {
    std::size_t count = 0;
    for (std::size_t at = dailyLog.find(line); at != std::string::npos; at = dailyLog.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 2u) << "the daily log should hold twice: " << line << "\n" << dailyLog;
  }
  const bool hallInPlay = seen.targets.size() == 2 && seen.closeCodes.size() == 2;

  std::vector<std::pair<std::string, std::string>> secrets = {{"the shared constant", d.sharedConstant},
                                                              {"the signing key file", d.signingKey},
                                                              {"the hall's key", hallKey},
                                                              {"the hall's pfkey", hallPfkey}};
  for (auto& form : KeyForms(d.signingKey)) secrets.push_back(std::move(form));

  // Everything the run said or left: its output, its events, and every file
  // in the persistent folder and the cache (the daily logs among them).
  std::vector<std::pair<std::string, std::string>> captured;
  for (const fs::path& output : outputs) captured.emplace_back(output.string(), reliability::ReadAll(output));
  for (const fs::path& events : eventFiles) captured.emplace_back(events.string(), reliability::ReadAll(events));
  std::size_t logFiles = 0;
  for (const fs::path& folder : {d.Persistent(), d.Cache()}) {
    for (auto& [path, bytes] : reliability::ListTree(folder)) {
      if (path.find("Log") != std::string::npos) ++logFiles;
      captured.emplace_back((folder / path).string(), std::move(bytes));
    }
  }
  EXPECT_GT(logFiles, 0u) << "the run left no log file to look at";
  EXPECT_FALSE(captured[2].second.empty()) << "the run wrote no events";

  int leaks = 0;
  for (const auto& [where, text] : captured) {
    for (const auto& [what, secret] : secrets) {
      if (text.find(secret) != std::string::npos || text.find(Utf16Le(secret)) != std::string::npos) {
        ADD_FAILURE() << what << " appears in " << where;
        ++leaks;
      }
    }
  }
  reliability::Summary("scenario=secrets-demo-flow runs=2 as_specified=" +
                       std::to_string(leaks == 0 && hallInPlay ? 2 : 0) + " captured=" +
                       std::to_string(captured.size()) + " log_files=" + std::to_string(logFiles) +
                       " hall_links=" + std::to_string(seen.accepted) +
                       " hall_keys=" + (hallInPlay ? "in-play" : "not-in-play"));
}

}  // namespace secrets_test
