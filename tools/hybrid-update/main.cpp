// hybrid-update: the layer's resource update on the command line.
//
//   hybrid-update fetch URL FILE [--resume] [--tries N] [--cache DIR]
//       downloads URL into FILE with the resumable download (range requests,
//       stall restarts, retries). Without --resume FILE starts empty; with
//       it an existing FILE is continued (like wget -c). Gives up after N
//       failed requests in a row without new data (default 20, 0: never;
//       the unit retries a failed request every 0.5 seconds).
//
//   hybrid-update files --server BASE --data DIR --from VERSION --to VERSION
//                       [--cache DIR]
//       a file-by-file resource update: BASE is the resource server's base
//       address (its VersionList.txt lies directly below it), DIR the
//       persistent data folder, so files land in the local resource tree
//       DIR/ab_ad/. One update batch over every version of the version list
//       after VERSION up to VERSION, with the history file in
//       DIR/ab_ad/TempCache/, so an interrupted run resumes where it stopped.
//       The local version file is not written: the caller names versions.
//
// --cache names the temporary cache folder that takes the daily log files
// (default: <system temp>/hybrid-update). A progress bar with the layer's
// size and speed texts is drawn when standard output is a terminal. Errors
// go to standard error with the layer's error texts.
//
// Exit codes: 0 done, 1 the download or update failed, 2 bad usage,
// 130 interrupted (SIGINT or SIGTERM; downloads end cleanly, finished files
// stay recorded for the next run).
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/core/engine.h"
#include "host/net/web_request_pump.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/time/clock.h"
#include "hybrid/foundation/utils/version_max.h"
#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/update/batch/al_update_batch.h"
#include "hybrid/update/batch/al_update_task.h"
#include "hybrid/update/batch/al_update_utils.h"
#include "hybrid/update/download/al_download.h"
#include "hybrid/update/download/single_uwr_download_unit.h"
#include "hybrid/update/paths/cres_path.h"
#include "terminal_progress.h"

namespace {

namespace fs = std::filesystem;
using hybrid::ALUpdateUtils;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kInterrupted = 130;

// Frames are paced by network activity: a frame with nothing to do waits at
// most this long, any arriving data wakes the loop at once.
constexpr int kFrameRate = 100;

std::atomic<bool> g_interrupted{false};

extern "C" void OnSignal(int) { g_interrupted = true; }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void Fail(const std::string& text) { std::cerr << "hybrid-update: " << text << std::endl; }

std::string DefaultCache() { return (fs::temp_directory_path() / "hybrid-update").generic_string(); }

// The engine the layer's downloads run on: a real clock, frames back to
// back, waiting on the network between them instead of spinning.
struct FrameLoop {
  host::RealClock clock;
  host::Engine engine{clock};

  FrameLoop() {
    host::WebRequestPump::Of(engine).InstallIdleWaiter();
    engine.SetTargetFrameRate(kFrameRate);
  }
  double Now() const { return engine.time().realtimeSinceStartup; }
};

// Runs `update` in every frame's render phase, before the frame's pacing
// wait, for as long as it lives: a download that finished in this frame's
// network phase is handled in the same frame instead of after the wait.
// Step() runs one frame and raises what `update` raised in it (the engine
// only logs what a hook raises).
class FrameUpdate {
 public:
  FrameUpdate(host::Engine& engine, std::function<void()> update)
      : m_engine(engine),
        m_token(engine.AddHook(host::FramePhase::Render, [this, update = std::move(update)] {
          if (m_error) return;
          try {
            update();
          } catch (...) {
            m_error = std::current_exception();
          }
        })) {}
  ~FrameUpdate() { m_engine.RemoveHook(m_token); }
  FrameUpdate(const FrameUpdate&) = delete;
  FrameUpdate& operator=(const FrameUpdate&) = delete;

  void Step() {
    m_engine.Step();
    if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
  }

 private:
  host::Engine& m_engine;
  std::exception_ptr m_error;
  int m_token;
};

// ---- fetch ---------------------------------------------------------------

struct FetchOptions {
  std::string url;
  std::string file;
  bool resume = false;
  int tries = 20;
  std::string cache;
};

int RunFetch(const FetchOptions& options) {
  hybrid::LogSettings::SetLogRoot(options.cache + "/");
  std::error_code ec;
  const bool existedBefore = fs::exists(options.file, ec);
  if (!options.resume && existedBefore) {
    if (fs::is_directory(options.file, ec) || !fs::remove(options.file, ec)) {
      Fail("cannot replace " + options.file + (ec ? ": " + ec.message() : std::string(": is a folder")));
      return kFailed;
    }
  }
  if (fs::is_directory(options.file, ec)) {
    Fail("cannot write " + options.file + ": is a folder");
    return kFailed;
  }

  FrameLoop loop;
  hybrid::ALDownload download;
  std::optional<std::optional<std::string>> result;  // set once the unit has ended
  float progress = 0.0f;
  bool stoppedRetrying = false;
  download.DownLoadByWebRequest(
      options.url, options.file, [&](float p, const std::any&) { progress = p; },
      [&](const std::string&, const std::optional<std::string>& error, const std::any&) { result = error; },
      [&](const std::shared_ptr<hybrid::SingleUWRDownloadUnit>&) { stoppedRetrying = true; }, std::any());

  hybrid_update::TerminalProgress bar(stdout);
  std::string lastError;
  std::int64_t speedBytes = 0;
  double speedTime = 0.0;
  std::int64_t bytesPerSecond = 0;
  bool gaveUp = false;
  bool interrupted = false;
  // Failed requests in a row without new data.
  int failures = 0;
  bool failureCounted = false;
  std::shared_ptr<host::WebRequest> seenRequest;
  std::int64_t lastWritten = -1;
  FrameUpdate frame(loop.engine, [&] { download.Update(); });
  while (!result) {
    if (g_interrupted && !interrupted) {
      interrupted = true;
      download.Cleanup();
      break;
    }
    frame.Step();
    if (result) break;
    auto unit = download.Handling().empty()
                    ? nullptr
                    : std::dynamic_pointer_cast<hybrid::SingleUWRDownloadUnit>(download.Handling().front());
    if (!unit) continue;
    // One failure per failed request, also for one the unit replaced within
    // the frame that saw its error (the first retry goes at once).
    const auto countFailure = [&](const std::shared_ptr<host::WebRequest>& request) {
      if (!request || failureCounted || request->error().empty()) return;
      lastError = request->error();
      ++failures;
      failureCounted = true;
    };
    if (unit->m_sWebRequest != seenRequest) {
      countFailure(seenRequest);
      seenRequest = unit->m_sWebRequest;
      failureCounted = false;
    }
    countFailure(seenRequest);
    const std::string error = unit->GetError();
    if (!error.empty()) lastError = error;
    if (unit->m_nWriteFile != lastWritten) {
      failures = 0;
      lastWritten = unit->m_nWriteFile;
    }
    if (stoppedRetrying || (options.tries > 0 && failures >= options.tries)) {
      gaveUp = true;
      download.Cleanup();
      break;
    }
    const double now = loop.Now();
    if (now - speedTime >= 1.0) {
      bytesPerSecond = speedTime > 0 ? static_cast<std::int64_t>((unit->m_nWriteFile - speedBytes) / (now - speedTime))
                                     : 0;
      speedBytes = unit->m_nWriteFile;
      speedTime = now;
    }
    const std::int64_t total = unit->GetBytesDownloaded();
    const std::string sizeText = total > 0 ? ALUpdateUtils::TransSize(unit->m_nWriteFile) + " / " +
                                                 ALUpdateUtils::TransSize(total)
                                           : ALUpdateUtils::TransSize(unit->m_nWriteFile);
    bar.Show(now, progress, sizeText, ALUpdateUtils::GetSpeedText(bytesPerSecond),
             error.empty() ? std::string() : "retrying");
  }
  if (result && !*result) {
    const std::string size = ALUpdateUtils::TransSize(static_cast<std::int64_t>(fs::file_size(options.file, ec)));
    bar.Show(loop.Now(), 1.0f, size + " / " + size, ALUpdateUtils::GetSpeedText(bytesPerSecond), std::string(), true);
  }
  bar.Finish();

  const bool failed = interrupted || gaveUp || (result && *result && !(*result)->empty());
  // A failed fetch leaves no empty file behind unless the caller gave it.
  if (failed && (!options.resume || !existedBefore) && fs::is_regular_file(options.file, ec) &&
      fs::file_size(options.file, ec) == 0)
    fs::remove(options.file, ec);
  if (interrupted) {
    Fail("interrupted; run again with --resume to continue " + options.file);
    return kInterrupted;
  }
  if (gaveUp) {
    Fail("fetch of " + options.url + " failed: " + (lastError.empty() ? std::string("no answer") : lastError));
    return kFailed;
  }
  if (result && *result && !(*result)->empty()) {
    Fail("fetch of " + options.url + " failed: " + **result);
    return kFailed;
  }
  const std::int64_t size = static_cast<std::int64_t>(fs::file_size(options.file, ec));
  std::cout << "saved " << options.file << " (" << ALUpdateUtils::TransSize(size) << ", " << size << " bytes)"
            << std::endl;
  return kOk;
}

// ---- files ---------------------------------------------------------------

struct FilesOptions {
  std::string server;
  std::string data;
  std::string from;
  std::string to;
  std::string cache;
};

// The version list's bytes, or nullopt after printing the error.
std::optional<hybrid::DownloadBytes> FetchVersionList(FrameLoop& loop, const std::string& url) {
  hybrid::ALDownload download;
  bool ended = false;
  std::optional<hybrid::DownloadBytes> body;
  std::string error;
  download.Download(
      url, nullptr,
      [&](const std::string&, const hybrid::DownloadBytes* bytes, const std::optional<std::string>& e,
          const std::any&) {
        ended = true;
        if (bytes) body = *bytes;
        error = e.value_or(std::string());
      },
      std::any());
  {
    FrameUpdate frame(loop.engine, [&] { download.Update(); });
    while (!ended && !g_interrupted) frame.Step();
  }
  if (!ended) download.Cleanup();
  if (!body) Fail("cannot fetch " + url + ": " + (error.empty() ? std::string("interrupted") : error));
  return body;
}

int RunFiles(const FilesOptions& options) {
  for (const std::string* version : {&options.from, &options.to}) {
    if (!hybrid::ParseVersionText(*version).version) {
      Fail("not a version: \"" + *version + "\" (two to four numbers separated by \".\")");
      return kUsage;
    }
  }
  host::AppSettings settings;
  settings.persistentDataPath = options.data;
  settings.temporaryCachePath = options.cache;
  try {
    host::Application::Configure(settings);
  } catch (const std::exception& e) {
    Fail(e.what());
    return kFailed;
  }
  hybrid::CResPath::InitRemoteUrl(options.server);

  FrameLoop loop;
  const std::string listUrl = hybrid::CResPath::GetVersionList_RemoteUrl();
  const std::optional<hybrid::DownloadBytes> list = FetchVersionList(loop, listUrl);
  if (g_interrupted) return kInterrupted;
  if (!list) return kFailed;

  const std::vector<std::string> lines = ALUpdateUtils::ParseVersionList(ALUpdateUtils::GetFileText(*list));
  const std::vector<std::string> versions = ALUpdateUtils::ParseNeedUpdateVersion(lines, options.from, options.to);
  if (versions.empty()) {
    if (!hybrid::ALCommonUtility::VersionMax(options.from, options.to)) {
      std::cout << "nothing to update: " << options.from << " is not older than " << options.to << std::endl;
      return kOk;
    }
    Fail(listUrl + " names no version after " + options.from + " up to " + options.to);
    return kFailed;
  }
  std::cout << "updating " << options.from << " -> " << options.to << ":";
  for (const std::string& version : versions) std::cout << " " << version;
  std::cout << " (" << ALUpdateUtils::ParseNeedUpdateVersionSize(lines, options.from, options.to)
            << " in the version list)" << std::endl;

  hybrid_update::TerminalProgress bar(stdout);
  bool forceDraw = false;
  std::optional<std::string> completedError;
  hybrid::ALUpdateTask task(
      [&](float progress, std::int64_t total, const std::string& speed) {
        const std::size_t bar_ = speed.find('|');
        const std::string speedText = speed.substr(0, bar_);
        const std::string lastFile = bar_ == std::string::npos ? std::string() : speed.substr(bar_ + 1);
        const auto done = static_cast<std::int64_t>(static_cast<double>(total) * progress);
        bar.Show(loop.Now(), progress, ALUpdateUtils::TransSize(done) + " / " + ALUpdateUtils::TransSize(total),
                 speedText, lastFile, forceDraw);
      },
      [&](const std::string& error, const std::any&) { completedError = error; }, std::any());
  auto owned = std::make_unique<hybrid::ALUpdateBatch>();
  hybrid::ALUpdateBatch& batch = *owned;
  batch.AddUpdateVersions(versions);
  task.AddUpdateBatch(std::move(owned));
  task.m_ResVer = options.to;
  task.Start();
  bool interrupted = false;
  {
    FrameUpdate frame(loop.engine, [&] { task.Update(); });
    while (true) {
      if (g_interrupted) {
        interrupted = true;
        break;
      }
      frame.Step();
      task.CallProgress();
      if (task.IsCompleted()) break;
    }
  }
  if (!interrupted) {
    forceDraw = true;  // the last state, whatever the redraw rate
    task.CallProgress();
  }
  const std::int32_t files = batch.GetUpdateCount() > 0 ? batch.GetUpdateCount() - 1 : 0;
  const std::int64_t bytes = batch.GetDownLoadTotal();
  if (!interrupted) task.CallCompleted();
  task.Cleanup();
  bar.Finish();

  if (interrupted) {
    Fail("interrupted after " + std::to_string(files) + " files; run again to resume");
    return kInterrupted;
  }
  if (completedError && !completedError->empty()) {
    Fail("update failed: " + *completedError);
    return kFailed;
  }
  std::cout << "updated to " << options.to << ": " << files << " files, " << ALUpdateUtils::TransSize(bytes)
            << " in " << hybrid::CResPath::GetLocalPath("") << std::endl;
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"hybrid-update: resource downloads and file-by-file updates"};
  app.require_subcommand(1);

  FetchOptions fetch;
  fetch.cache = DefaultCache();
  CLI::App* fetchCmd = app.add_subcommand("fetch", "resumable download of URL into FILE");
  fetchCmd->add_option("URL", fetch.url, "address to download")->required();
  fetchCmd->add_option("FILE", fetch.file, "local file")->required();
  fetchCmd->add_flag("--resume,-c", fetch.resume, "continue an existing FILE");
  fetchCmd->add_option("--tries", fetch.tries, "failed requests in a row without new data before giving up (0: never)")
      ->check(CLI::NonNegativeNumber);
  fetchCmd->add_option("--cache", fetch.cache, "temporary cache folder (daily log files)");

  FilesOptions files;
  files.cache = DefaultCache();
  CLI::App* filesCmd = app.add_subcommand("files", "file-by-file resource update with resume");
  filesCmd->add_option("--server", files.server, "resource server base address")->required();
  filesCmd->add_option("--data", files.data, "persistent data folder (the resource tree is DIR/ab_ad/)")->required();
  filesCmd->add_option("--from", files.from, "local resource version")->required();
  filesCmd->add_option("--to", files.to, "target resource version")->required();
  filesCmd->add_option("--cache", files.cache, "temporary cache folder (daily log files)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kOk : kUsage;
  }

  InstallSignalHandlers();
  int code = kFailed;
  try {
    code = fetchCmd->parsed() ? RunFetch(fetch) : RunFiles(files);
  } catch (const std::exception& e) {
    Fail(e.what());
    code = kFailed;
  }
  hybrid::XFileThread::Inst().Flush();
  return code;
}
