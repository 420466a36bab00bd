// The client against the production serving path: nginx with the server
// block of deploy/nginx/hybrid-update.conf (listen and root replaced), on an
// ephemeral loopback port, serving an update tree to a file-by-file batch and
// to a resumable download. Skipped when nginx is not installed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/core/engine.h"
#include "host/net/web_request.h"
#include "host/net/web_request_pump.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/time/clock.h"
#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/update/batch/al_update_batch.h"
#include "hybrid/update/download/al_download.h"
#include "hybrid/update/paths/app_path.h"
#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/xt_app_path.h"
#include "tests/host/platform_test_support.h"

// Runs the update client against a real nginx process. The Nginx class adapts the deployed server
// block to a free loopback port and a temporary root, starts the process and stops it again. The
// fixture points the client's remote URL at it and steps an engine until the requests are done.
// The tests compare the downloaded files, nginx's access log and the response headers, so both the
// client's request plan and the server's rules are covered.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using host::testing_support::ReadFile;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

// Takes the first candidate that this user may execute; with none of them the fixture skips its
// tests.
std::optional<std::string> FindNginx() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
    if (::access(candidate, X_OK) == 0) return std::string(candidate);
  return std::nullopt;
}

// A port that was free a moment ago: bind port 0, read it, close.
int FreePort() {
  // Close-on-exec keeps the probe socket out of a process spawned while it is open.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Stays 0 if bind or getsockname fails.
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  // The port is free again after the close, so another process can take it before nginx binds it.
  // The constructor therefore tries with a new port up to five times.
  return port;
}

// A completed TCP connection is enough here; no HTTP request is sent, so the access log stays free
// of probes.
bool Answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Replaces the first occurrence and returns the text unchanged if the line is absent, so the
// searched lines must match the deployed file to the letter.
std::string ReplaceLine(std::string text, const std::string& line, const std::string& with) {
  const std::size_t at = text.find(line);
  if (at != std::string::npos) text.replace(at, line.size(), with);
  return text;
}

// nginx in the foreground with every path in the test's folder.
class Nginx {
 public:
  Nginx(const std::string& binary, const std::string& prefix, const std::string& root) {
    fs::create_directories(prefix + "/logs");
    std::ifstream in(std::string(HYBRID_SOURCE_DIR) + "/deploy/nginx/hybrid-update.conf");
    std::stringstream deploy;
    deploy << in.rdbuf();
    // m_pid below zero means that no server is running, so the loop ends with the first attempt
    // that answers. A failed attempt leaves m_pid at -1 again, through WaitUntilAnswering or Stop.
    for (int attempt = 0; attempt < 5 && m_pid < 0; ++attempt) {
      m_port = FreePort();
      std::string server = ReplaceLine(deploy.str(), "listen 80;", "listen 127.0.0.1:" + std::to_string(m_port) + ";");
      // The IPv6 listener is dropped, as it would still ask for port 80.
      server = ReplaceLine(server, "listen [::]:80;", "");
      server = ReplaceLine(server, "root /srv/hybrid-update;", "root " + root + ";");
      WriteFile(prefix + "/server.conf", server);
      // With "daemon off" the spawned pid is the nginx master itself, which Stop has to signal and
      // wait for. Started as root, the worker would otherwise switch to an unprivileged account
      // that may be unable to read the temporary folder. The pid file, logs and temporary paths
      // all lie below the prefix, so no system folder needs to be writable.
      std::string conf =
          "daemon off;\n"
          "worker_processes 1;\n" +
          std::string(::geteuid() == 0 ? "user root;\n" : "") + "pid " + prefix + "/nginx.pid;\n" + "error_log " +
          prefix + "/logs/error.log;\n" +
          "events { worker_connections 64; }\n"
          "http {\n" +
          (fs::exists("/etc/nginx/mime.types") ? "  include /etc/nginx/mime.types;\n" : "") + "  access_log " +
          prefix + "/logs/access.log;\n" + "  client_body_temp_path " + prefix + "/body;\n" + "  proxy_temp_path " +
          prefix + "/proxy;\n" + "  fastcgi_temp_path " + prefix + "/fastcgi;\n" + "  uwsgi_temp_path " + prefix +
          "/uwsgi;\n" + "  scgi_temp_path " + prefix + "/scgi;\n" + "  include " + prefix + "/server.conf;\n" + "}\n";
      WriteFile(prefix + "/nginx.conf", conf);
      Spawn(binary, prefix);
      if (!WaitUntilAnswering()) Stop();
    }
  }
  ~Nginx() { Stop(); }
  // A copy would own the same pid and signal it a second time, when the number may already belong
  // to another process.
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  bool running() const { return m_pid > 0; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

 private:
  void Spawn(const std::string& binary, const std::string& prefix) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = prefix + "/logs/stderr.log";
    // Opened for appending, so the messages of several attempts stay together for the fixture's
    // failure text.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{binary, "-c", prefix + "/nginx.conf", "-p", prefix + "/"};
    std::vector<char*> argv;
    // argv holds pointers into the strings of args, so args must neither change nor go away before
    // the spawn. The list has to end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns the error number directly, and the pid is not defined after a failure,
    // so it is set back to -1.
    if (::posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // Polls every 20 ms for up to 10 seconds. On a timeout the process is still running and m_pid
  // still set, so the constructor's Stop has to end it.
  bool WaitUntilAnswering() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_pid > 0 && std::chrono::steady_clock::now() < until) {
      if (Answers(m_port)) return true;
      int status = 0;
      // WNOHANG returns at once while nginx runs. When it has ended, this call reaps it, so the
      // pid must be forgotten and never signalled again.
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {  // it ended: the port was taken after all
        m_pid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // May be called repeatedly: without a process it does nothing. Waiting after the signal reaps
  // the child, and its port is released before the next attempt or the end of the test.
  void Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);  // fast shutdown: the master ends its worker, then itself
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
  }

  pid_t m_pid = -1;
  int m_port = 0;
};

// Gives each test its own folder tree, nginx process and engine. SetUp may leave early when nginx
// is absent; TearDown still runs then and copes with the null pointers.
class NginxUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> binary = FindNginx();
    if (!binary) GTEST_SKIP() << "nginx is not installed";
    ResetAll();
    root_ = dir_.path().generic_string();
    host::AppSettings settings;
    settings.dataPath = root_ + "/data";
    settings.persistentDataPath = root_ + "/persistent";
    settings.temporaryCachePath = root_ + "/cache";
    host::Application::Configure(settings);
    fs::create_directories(Tree());
    // The constructor returns only after nginx answers or all attempts are used up, so running()
    // is final by the next line.
    nginx_ = std::make_unique<Nginx>(*binary, root_ + "/nginx", Tree());
    ASSERT_TRUE(nginx_->running()) << ReadFile(root_ + "/nginx/logs/stderr.log")
                                   << ReadFile(root_ + "/nginx/logs/error.log");
    // The base address holds the port picked by the constructor, so it can be set only now, and
    // after ResetAll has reset CResPath.
    hybrid::CResPath::InitRemoteUrl(nginx_->Base());
    engine_ = std::make_unique<host::Engine>(clock_);
  }
  void TearDown() override {
    // The engine goes before the server, so open requests end on the client side first. The log
    // thread is then flushed before the paths are reset.
    engine_.reset();
    nginx_.reset();
    hybrid::XFileThread::Inst().Flush();
    ResetAll();
  }
  static void ResetAll() {
    host::Application::ResetForTests();
    hybrid::AppPath::ResetForTests();
    hybrid::CResPath::ResetForTests();
    hybrid::XTAppPath::ResetForTests();
  }

  std::string Tree() const { return root_ + "/tree"; }
  std::string Local(const std::string& path) const { return hybrid::CResPath::GetLocalPath(path); }
  // Requests of the access log whose request line starts with `prefix`.
  std::size_t Logged(const std::string& prefix) const {
    std::istringstream log(ReadFile(root_ + "/nginx/logs/access.log"));
    std::size_t count = 0;
    // The access log puts the request line in quotes, so the leading quote ties the prefix to the
    // start of the request. Ending the prefix with a space makes it match a whole path.
    for (std::string line; std::getline(log, line);)
      if (line.find("\"" + prefix) != std::string::npos) ++count;
    return count;
  }
  // The 60 seconds are real time, while the engine runs on its manual clock. Each wait for network
  // activity lasts at most 0.02 seconds, so the condition is checked again soon.
  bool StepUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      engine_->Step();
      host::WebRequestPump::Of(*engine_).WaitForActivity(0.02);
    }
    return true;
  }
  // Asks with HEAD, so no body is transferred. EXPECT is used because ASSERT cannot return from a
  // function that yields a value.
  std::optional<std::string> HeaderOf(const std::string& path, const std::string& name) {
    auto request = host::WebRequest::Head(nginx_->Base() + path);
    request->SendWebRequest();
    EXPECT_TRUE(StepUntil([&] { return request->isDone(); }));
    return request->GetResponseHeader(name);
  }

  TempDir dir_;
  std::string root_;
  // Declared before engine_, which is built on it, so the clock is destroyed after the engine.
  host::ManualClock clock_;
  std::unique_ptr<Nginx> nginx_;
  std::unique_ptr<host::Engine> engine_;
};

TEST_F(NginxUpdate, FileByFileBatchAndResumableDownload) {
  std::string big(400000, '\0');
  // i * 131 alone repeats every 256 bytes. Adding i >> 10 changes the pattern every 1024 bytes, so
  // a resume joined at a wrong multiple of 256 shows up in the comparison as well.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131 + (i >> 10)) & 0xFF);
  WriteFile(Tree() + "/VersionList.txt", "1.0.1|10\n1.0.2|20\n");
  WriteFile(Tree() + "/ab_ad/Res/Version/1.0.1.txt", "a.txt\t3\t0\nsub/b.bin\t5\t0\n");
  // A list line holds path, size and a kind. The line with kind 2 removes old.txt; the new entry
  // for sub/b.bin replaces the one from 1.0.1.
  WriteFile(Tree() + "/ab_ad/Res/Version/1.0.2.txt", "sub/b.bin\t400000\t1\nold.txt\t0\t2\n");
  WriteFile(Tree() + "/ab_ad/Res/1.0.1/a.txt", "aaa");
  WriteFile(Tree() + "/ab_ad/Res/1.0.1/sub/b.bin", "bbbbb");
  WriteFile(Tree() + "/ab_ad/Res/1.0.2/sub/b.bin", big);
  // Not a real ZIP archive: the download test compares bytes and never unpacks it.
  WriteFile(Tree() + "/ab_ad/Res/1.0.2.zip", big);
  // Present beforehand, so that its removal can be seen.
  WriteFile(Local("old.txt"), "old");

  hybrid::ALUpdateBatch batch;
  batch.AddUpdateVersions({"1.0.1", "1.0.2"});
  batch.Start();
  ASSERT_TRUE(StepUntil([&] {
    // The batch moves on just when Update is called, so this has to happen on each frame.
    batch.Update();
    return batch.IsFinished();
  }));
  ASSERT_FALSE(batch.HasError()) << *batch.GetError();
  EXPECT_EQ(ReadFile(Local("a.txt")), "aaa");
  EXPECT_EQ(ReadFile(Local("sub/b.bin")), big);
  EXPECT_FALSE(fs::exists(Local("old.txt")));
  // 3 bytes for a.txt plus 400000 for the newer sub/b.bin. The superseded 5-byte file is not
  // counted, and the removal adds 0.
  EXPECT_EQ(batch.GetTotalSize(), 400003);
  batch.Cleanup();
  EXPECT_FALSE(fs::exists(hybrid::ALUpdateBatch::GetUpdateHistoryPath()));

  // Resumable: a partial archive continues with a range from 1024 bytes
  // before its end, and nginx answers 206.
  const std::string file = root_ + "/persistent/1.0.2.zip";
  WriteFile(file, big.substr(0, 150000));
  hybrid::ALDownload download;
  // The outer optional tells whether the callback has come, the inner one holds its error. A
  // finished download without an error is therefore an outer value with an empty inner one.
  std::optional<std::optional<std::string>> result;
  download.DownLoadByWebRequest(
      nginx_->Base() + "/ab_ad/Res/1.0.2.zip", file, nullptr,
      [&](const std::string&, const std::optional<std::string>& error, const std::any&) { result = error; }, nullptr,
      std::any());
  ASSERT_TRUE(StepUntil([&] {
    download.Update();
    return result.has_value();
  }));
  EXPECT_FALSE(*result);
  // Equality with the full content shows that the overlapping 1024 bytes were joined in place and
  // not appended twice.
  EXPECT_EQ(ReadFile(file), big);

  // Every request reached nginx as the plan says: each list once, b only from
  // 1.0.2, the archive with one range request.
  EXPECT_EQ(Logged("GET /ab_ad/Res/Version/"), 4u);  // with the (missing) digest lists
  // The batch merges both lists before it downloads, so the file that 1.0.2 replaces is never
  // requested from 1.0.1.
  EXPECT_EQ(Logged("GET /ab_ad/Res/1.0.1/sub/b.bin "), 0u);
  EXPECT_EQ(Logged("GET /ab_ad/Res/1.0.2/sub/b.bin "), 1u);
  const std::string log = ReadFile(root_ + "/nginx/logs/access.log");
  // The range starts at 150000 - 1024 = 148976, which leaves 400000 - 148976 = 251024 bytes for
  // the 206 answer.
  EXPECT_NE(log.find("\"GET /ab_ad/Res/1.0.2.zip HTTP/1.1\" 206 251024"), std::string::npos) << log;
}

TEST_F(NginxUpdate, ServerBlockCachingRules) {
  WriteFile(Tree() + "/VersionList.txt", "1.0.1\n");
  WriteFile(Tree() + "/ab_ad/Res/Version/1.0.1.txt", "a.txt\t1\t0\n");
  WriteFile(Tree() + "/ab_ad/Res/1.0.1/a.txt", "a");
  WriteFile(Tree() + "/ab_ad/Res/1.0.1.zip", "zip");
  // The file really exists below the root, so a 404 for it comes from the server block and not
  // from a missing file.
  WriteFile(Tree() + "/ab_ad/Res/1.0.1/.svn/entries", "secret");
  const std::string never = "no-cache, no-store, must-revalidate";
  // 31536000 seconds are 365 days. It fits content stored under a version number, while the lists
  // keep their names and must be fetched afresh.
  const std::string year = "public, max-age=31536000, immutable";
  EXPECT_EQ(HeaderOf("/VersionList.txt", "Cache-Control"), never);
  EXPECT_EQ(HeaderOf("/ab_ad/Res/Version/1.0.1.txt", "Cache-Control"), never);
  EXPECT_EQ(HeaderOf("/ab_ad/Res/1.0.1.zip", "Cache-Control"), year);
  EXPECT_EQ(HeaderOf("/ab_ad/Res/1.0.1/a.txt", "Cache-Control"), year);
  // The resumable download depends on byte ranges, so the archive has to announce them.
  EXPECT_EQ(HeaderOf("/ab_ad/Res/1.0.1.zip", "Accept-Ranges"), "bytes");
  EXPECT_EQ(HeaderOf("/ab_ad/Res/1.0.1.zip", "Content-Length"), "3");

  auto hidden = host::WebRequest::Get(nginx_->Base() + "/ab_ad/Res/1.0.1/.svn/entries");
  hidden->SendWebRequest();
  ASSERT_TRUE(StepUntil([&] { return hidden->isDone(); }));
  // The answer is the same as for a path that does not exist, so it does not reveal the folder.
  EXPECT_EQ(hidden->responseCode(), 404);
}

}  // namespace
