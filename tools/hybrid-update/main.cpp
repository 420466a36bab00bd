// hybrid-update: the layer's resource update on the command line.
//
//   hybrid-update fetch URL FILE [--resume] [--tries N] [--settings FILE]
//                       [--cache DIR] [--verbose]
//       downloads URL into FILE with the resumable download (range requests,
//       stall restarts, retries). Without --resume the body goes to a
//       temporary file beside FILE, renamed into place when it is whole: on
//       any failure an existing FILE stays as it was. With --resume an
//       existing FILE is continued in place (like wget -c). Gives up after N
//       failed requests in a row without new data (default 20, 0: never;
//       the unit retries a failed request every 0.5 seconds).
//
//   hybrid-update files --server BASE --persistent DIR [--from VERSION]
//                       [--to VERSION] [--zip] [--force] [--tries N]
//                       [--settings FILE] [--cache DIR] [--verbose]
//       a file-by-file resource update: BASE is the resource server's base
//       address (its VersionList.txt lies directly below it), DIR the
//       persistent data folder, so files land in the local resource tree
//       DIR/ab_ad/. One update batch over every version of the version list
//       after the local version up to VERSION (default: the newest), with
//       the history file in DIR/ab_ad/TempCache/, so an interrupted or failed
//       run resumes where it stopped. The local version is the tree's own
//       LocalVersion.txt (as the layer keeps it), written after success; a
//       --from that differs from it is refused unless --force is given. A
//       failed batch is run again up to N times (default 5) with growing
//       pauses.
//       With --zip the update goes one version at a time, as the player's
//       archive update does: the version's archive ab_ad/Res/<v>.zip is
//       downloaded to DIR/<v>.zip (an archive batch), checked against the
//       size the version list gives, unpacked into the tree, the deletions
//       of the update list it carries (<v>.txt) are applied, and the local
//       version becomes <v> before the next version starts.
//
// Every request ends within the limits of the deployment settings file
// (transfer_limits.h) and counts as a failed attempt when it passes one.
// --cache names the temporary cache folder that takes the daily log files
// of the layer (default: a private temporary folder removed at the end of
// the run); --verbose also
// prints the layer's log lines on standard error. A progress bar with the
// size, the speed of the bytes received and the file being downloaded is
// drawn on standard error when it is a terminal. Result lines go to
// standard output, everything else to standard error.
//
// Exit codes: 0 done, 1 the download or update failed, 2 bad usage,
// 130 interrupted (SIGINT or SIGTERM; downloads end cleanly, finished files
// stay recorded for the next run).
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive_step.h"
#include "command_line.h"
#include "host/core/engine.h"
#include "host/net/web_request.h"
#include "host/net/web_request_pump.h"
#include "host/platform/app_settings.h"
#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/time/clock.h"
#include "hybrid/foundation/utils/version_max.h"
#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/update/batch/al_update_batch.h"
#include "hybrid/update/batch/al_update_batch_zip.h"
#include "hybrid/update/batch/al_update_task.h"
#include "hybrid/update/batch/al_update_utils.h"
#include "hybrid/update/download/al_download.h"
#include "hybrid/update/download/download_unit.h"
#include "hybrid/update/download/multi_download_unit.h"
#include "hybrid/update/download/single_download_unit.h"
#include "hybrid/update/download/single_uwr_download_unit.h"
#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/url_escape.h"
#include "terminal_progress.h"
#include "transfer_limits.h"
#include "transfer_watch.h"

namespace {

namespace fs = std::filesystem;
using hybrid::ALUpdateUtils;
using namespace hybrid_update;

// Frames are paced by network activity: a frame with nothing to do waits at
// most this long, any arriving data wakes the loop at once.
constexpr int kFrameRate = 100;

constexpr const char* kNoSpace = "No space left on device";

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

// Without --cache the run works in a private temporary folder of its own
// (an unguessable name only this user can enter), removed when it ends.
class PrivateCache {
 public:
  PrivateCache() = default;
  PrivateCache(const PrivateCache&) = delete;
  PrivateCache& operator=(const PrivateCache&) = delete;
  ~PrivateCache() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Fills `cache` when it is empty; false when no folder could be made.
  bool Provide(std::string& cache) {
    if (!cache.empty()) return true;
    std::string pattern = (fs::temp_directory_path() / "hybrid-update-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    path_ = pattern;
    cache = fs::path(pattern).generic_string();
    return true;
  }
  bool Private() const { return !path_.empty(); }

 private:
  fs::path path_;
};

std::string SystemReason(int error) { return std::strerror(error); }

// Whether the file system that holds `path` (or its nearest existing folder)
// has no room left for the user running this.
bool DiskFull(const fs::path& path) {
  std::error_code ec;
  fs::path at = path.empty() ? fs::path(".") : path;
  while (!at.empty() && !fs::exists(at, ec)) at = at.parent_path();
  if (at.empty()) at = ".";
  struct statvfs info {};
  if (::statvfs(at.c_str(), &info) != 0) return false;
  const auto blocks = ::geteuid() == 0 ? info.f_bfree : info.f_bavail;
  return blocks == 0;
}

std::string FileNameOf(const std::string& url) {
  std::string name = url.substr(0, url.find_first_of("?#"));
  const auto slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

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

  // Runs frames for `seconds`; false when interrupted first.
  bool Pause(double seconds) {
    const double until = Now() + seconds;
    while (Now() < until) {
      if (g_interrupted) return false;
      engine.Step();
    }
    return !g_interrupted;
  }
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

// The requests of the units a scheduler is running now.
std::vector<std::shared_ptr<host::WebRequest>> RunningRequests(const hybrid::ALDownload& download) {
  std::vector<std::shared_ptr<host::WebRequest>> out;
  for (const auto& unit : download.Handling()) {
    if (auto single = std::dynamic_pointer_cast<hybrid::SingleDownloadUnit>(unit)) {
      out.push_back(single->m_WWW);
    } else if (auto multi = std::dynamic_pointer_cast<hybrid::MultiDownloadUnit>(unit)) {
      out.push_back(multi->m_WWW);
    } else if (auto resumable = std::dynamic_pointer_cast<hybrid::SingleUWRDownloadUnit>(unit)) {
      out.push_back(resumable->m_sWebRequest);
    }
  }
  return out;
}

// What every command shares: the settings file, the cache, the console.
struct CommonOptions {
  std::string settings;
  std::string cache;
  bool verbose = false;
};

// Loads the settings and points the layer's log at the cache; false after
// reporting a usage error.
bool SetUp(const CommonOptions& common, TransferLimits& limits) {
  // The layer's own log lines go to its daily file in the cache; on the
  // console only when asked, so that the user sees this program's messages
  // (once each) instead of the layer's internal ones.
  host::Debug::SetConsoleEnabled(common.verbose);
  std::string error;
  if (!LoadTransferLimits(common.settings, limits, error)) {
    UsageError(error);
    return false;
  }
  // Every wait on the server is bounded by this program's own limits
  // (TransferWatch), as the settings give them.
  hybrid::IDownloadUnit::s_fStallSeconds = 0;
  return true;
}

// ---- fetch ---------------------------------------------------------------

struct FetchOptions {
  std::string url;
  std::string file;
  bool resume = false;
  int tries = 20;
  CommonOptions common;
};

// Where a fetch writes: the target itself (--resume) or a temporary file
// beside it. Prepare() checks at once that the file can be written, so that
// a path that cannot be opened fails before any request with the system's
// reason.
class FetchTarget {
 public:
  explicit FetchTarget(std::string file, bool resume) : m_file(std::move(file)), m_resume(resume) {}
  ~FetchTarget() { Discard(); }
  FetchTarget(const FetchTarget&) = delete;
  FetchTarget& operator=(const FetchTarget&) = delete;

  // Empty on success, else the reason.
  std::string Prepare() {
    if (m_file.empty()) return SystemReason(ENOENT);
    const fs::path path(m_file);
    std::error_code ec;
    if (fs::is_directory(path, ec)) return "is a folder";
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return "is a folder";
    const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const long nameMax = ::pathconf(fs::exists(parent, ec) ? parent.c_str() : "/", _PC_NAME_MAX);
    if (name.size() > static_cast<std::size_t>(nameMax > 0 ? nameMax : NAME_MAX)) return SystemReason(ENAMETOOLONG);
    for (fs::path at = parent; !at.empty(); at = at.parent_path()) {
      if (fs::exists(at, ec)) {
        if (!fs::is_directory(at, ec)) return SystemReason(ENOTDIR);
        break;
      }
      if (at == at.parent_path()) break;
    }
    fs::create_directories(parent, ec);
    if (ec) return ec.message();
    if (m_resume) {
      m_existed = fs::exists(path, ec);
      const int fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) return SystemReason(errno);
      ::close(fd);
      m_writePath = m_file;
      return {};
    }
    std::string pattern = (parent / ("." + name.substr(0, 200) + ".XXXXXX.part")).string();
    const int fd = ::mkstemps(pattern.data(), 5);
    if (fd < 0) return SystemReason(errno);
    // The finished file gets the permissions a new file of the user gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    m_writePath = pattern;
    m_temporary = true;
    return {};
  }

  const std::string& writePath() const { return m_writePath; }

  // Puts the whole body in place; empty on success, else the reason.
  std::string Commit() {
    if (!m_temporary) return {};
    std::error_code ec;
    fs::rename(m_writePath, m_file, ec);
    if (ec) return ec.message();
    m_temporary = false;
    return {};
  }

  // After a failure: the temporary file goes; a file --resume created and
  // that stayed empty goes too.
  void Discard() {
    std::error_code ec;
    if (m_temporary) {
      fs::remove(m_writePath, ec);
      m_temporary = false;
    } else if (m_resume && !m_existed && !m_writePath.empty() && fs::is_regular_file(m_writePath, ec) &&
               fs::file_size(m_writePath, ec) == 0) {
      fs::remove(m_writePath, ec);
    }
    m_writePath.clear();
  }

 private:
  std::string m_file;
  bool m_resume;
  bool m_existed = false;
  bool m_temporary = false;
  std::string m_writePath;
};

int RunFetch(const FetchOptions& options) {
  TransferLimits limits;
  if (!SetUp(options.common, limits)) return kExitUsage;
  hybrid::LogSettings::SetLogRoot(options.common.cache + "/");

  FetchTarget target(options.file, options.resume);
  if (const std::string why = target.Prepare(); !why.empty()) {
    Fail("cannot write \"" + options.file + "\": " + why);
    return kExitFailed;
  }

  FrameLoop loop;
  hybrid::ALDownload download;
  std::optional<std::optional<std::string>> result;  // set once the unit has ended
  float progress = 0.0f;
  bool stoppedRetrying = false;
  download.DownLoadByWebRequest(
      options.url, target.writePath(), [&](float p, const std::any&) { progress = p; },
      [&](const std::string&, const std::optional<std::string>& error, const std::any&) { result = error; },
      [&](const std::shared_ptr<hybrid::SingleUWRDownloadUnit>&) { stoppedRetrying = true; }, std::any());

  TerminalProgress bar(stderr);
  // The resumable download keeps its own stall rule once data flows; the
  // watch bounds the wait for the answer and its first byte.
  TransferWatch watch(limits, /*applyStallLimit=*/false);
  std::string lastError;
  std::int64_t speedBytes = 0;
  double speedTime = 0.0;
  std::int64_t bytesPerSecond = 0;
  bool gaveUp = false;
  bool interrupted = false;
  bool diskFull = false;
  bool alreadyWhole = false;
  bool noLength = false;
  // Failed requests in a row without new data.
  int failures = 0;
  bool failureCounted = false;
  std::shared_ptr<host::WebRequest> seenRequest;
  std::int64_t lastWritten = -1;
  FrameUpdate frame(loop.engine, [&] {
    download.Update();
    watch.Observe(RunningRequests(download), loop.Now());
  });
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
    // An empty file has no byte for a range to select: the server's 416
    // naming length 0 means the (empty) local file is already whole.
    if (const auto& request = unit->m_sWebRequest; request && request->responseCode() == 416 &&
                                                   unit->m_nWriteFile == 0 &&
                                                   request->GetResponseHeader("Content-Range") == "bytes */0") {
      alreadyWhole = true;
      download.Cleanup();
      break;
    }
    // One failure per failed request, also for one the unit replaced within
    // the frame that saw its error (the first retry goes at once).
    const auto countFailure = [&](const std::shared_ptr<host::WebRequest>& request) {
      if (!request || failureCounted || request->error().empty()) return;
      lastError = watch.Explain(request->error());
      ++failures;
      failureCounted = true;
      if (DiskFull(target.writePath())) {
        diskFull = true;
      } else if (request->isNetworkError() && request->responseCode() >= 200 && request->responseCode() < 300 &&
                 !request->GetResponseHeader("Content-Length")) {
        noLength = true;  // the resumable download refuses a body of unknown length
      }
    };
    if (unit->m_sWebRequest != seenRequest) {
      countFailure(seenRequest);
      seenRequest = unit->m_sWebRequest;
      failureCounted = false;
    }
    countFailure(seenRequest);
    const std::string error = unit->GetError();
    if (!error.empty()) lastError = watch.Explain(error);
    if (unit->m_nWriteFile != lastWritten) {
      failures = 0;
      lastWritten = unit->m_nWriteFile;
    }
    if (diskFull || stoppedRetrying || (options.tries > 0 && failures >= options.tries)) {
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
  std::error_code ec;
  const bool succeeded = alreadyWhole || (!interrupted && !gaveUp && result && (!*result || (*result)->empty()));
  if (succeeded) {
    const std::string size =
        ALUpdateUtils::TransSize(static_cast<std::int64_t>(fs::file_size(target.writePath(), ec)));
    bar.Show(loop.Now(), 1.0f, size + " / " + size, ALUpdateUtils::GetSpeedText(bytesPerSecond), std::string(), true);
  }
  bar.Finish();

  if (!succeeded) {
    const bool temporary = !options.resume;
    target.Discard();
    const std::string kept = temporary && fs::exists(options.file, ec) ? "; " + options.file + " is unchanged" : "";
    if (interrupted) {
      Fail(temporary ? "interrupted" + kept
                     : "interrupted; run again with --resume to continue " + options.file);
      return kExitInterrupted;
    }
    if (diskFull) {
      Fail("the disk is full: no room left for " + options.file + "; free some space and run again" +
           (temporary ? std::string() : " with --resume to continue") + kept);
      return kExitFailed;
    }
    std::string why = gaveUp ? (lastError.empty() ? std::string("no answer") : lastError) : **result;
    if (noLength && why.find("refused the data") != std::string::npos)
      why = "the server sends the file without its length (no Content-Length), which a resumable download needs";
    Fail("fetch of " + options.url + " failed: " + OneLine(why) + kept);
    return kExitFailed;
  }
  if (const std::string why = target.Commit(); !why.empty()) {
    target.Discard();
    Fail("cannot put the download in place as " + options.file + ": " + why);
    return kExitFailed;
  }
  const std::int64_t size = static_cast<std::int64_t>(fs::file_size(options.file, ec));
  std::cout << "saved " << options.file << " (" << ALUpdateUtils::TransSize(size) << ", " << size << " bytes)"
            << std::endl;
  return kExitOk;
}

// ---- files ---------------------------------------------------------------

struct FilesOptions {
  std::string server;
  std::string persistent;
  std::string from;
  std::string to;
  bool zip = false;
  bool force = false;
  int tries = 5;
  CommonOptions common;
};

// "127.0.0.1:8080/res/" -> "http://127.0.0.1:8080/res": the layer joins
// its paths to the base with one "/" of its own.
std::string NormaliseServer(std::string server) {
  while (server.size() > 1 && server.back() == '/') server.pop_back();
  return hybrid::WithDefaultScheme(server);
}

// The version list's bytes (the download's error text in `error` when it
// failed; nothing on interruption).
std::optional<hybrid::DownloadBytes> FetchVersionList(FrameLoop& loop, TransferWatch& watch, const std::string& url,
                                                      std::string& error) {
  hybrid::ALDownload download;
  bool ended = false;
  std::optional<hybrid::DownloadBytes> body;
  download.Download(
      url, nullptr,
      [&](const std::string&, const hybrid::DownloadBytes* bytes, const std::optional<std::string>& e,
          const std::any&) {
        ended = true;
        if (bytes) body = *bytes;
        error = watch.Explain(e.value_or(std::string()));
      },
      std::any());
  {
    FrameUpdate frame(loop.engine, [&] {
      download.Update();
      watch.Observe(RunningRequests(download), loop.Now());
    });
    while (!ended && !g_interrupted) frame.Step();
  }
  if (!ended) download.Cleanup();
  return body;
}

// What one update batch over the versions came to.
struct BatchOutcome {
  bool interrupted = false;
  std::string error;  // empty: done
  std::int32_t files = 0;
  std::int64_t bytes = 0;
};

// The bar's figures: bytes of finished files plus the bytes received so far
// of the files in progress, their speed over the last second, and the file
// being downloaded.
class FilesProgress {
 public:
  explicit FilesProgress(TerminalProgress& bar) : m_bar(bar) {}

  void Show(double now, hybrid::ALUpdateBatch& batch, bool force) {
    if (!m_bar.enabled()) return;
    std::int64_t received = batch.GetDownLoadTotal();
    std::string current;
    int running = 0;
    for (const auto& unit : batch.GetDownload().Handling()) {
      auto single = std::dynamic_pointer_cast<hybrid::SingleDownloadUnit>(unit);
      if (!single) continue;
      if (single->m_WWW) received += static_cast<std::int64_t>(single->m_WWW->downloadedBytes());
      if (running++ == 0) current = FileNameOf(single->m_szRemoteUrl);
    }
    if (running > 1) current += " +" + std::to_string(running - 1);
    if (m_sampleTime < 0) {
      m_sampleTime = now;
      m_sampleBytes = received;
    } else if (now - m_sampleTime >= 1.0) {
      m_bytesPerSecond =
          std::max<std::int64_t>(0, static_cast<std::int64_t>((received - m_sampleBytes) / (now - m_sampleTime)));
      m_sampleTime = now;
      m_sampleBytes = received;
    }
    const std::int64_t total = batch.GetTotalSize();
    // An archive batch knows no total of its own: its progress is the
    // archive download's.
    const float progress =
        total > 0 ? static_cast<float>(static_cast<double>(std::min(received, total)) / static_cast<double>(total))
                  : batch.GetProgress();
    m_bar.Show(now, force && total == 0 ? 1.0f : progress,
               ALUpdateUtils::TransSize(std::min(received, std::max(total, received))) + " / " +
                   ALUpdateUtils::TransSize(total),
               ALUpdateUtils::GetSpeedText(m_bytesPerSecond), current, force);
  }

 private:
  TerminalProgress& m_bar;
  double m_sampleTime = -1.0;
  std::int64_t m_sampleBytes = 0;
  std::int64_t m_bytesPerSecond = 0;
};

// Runs one update batch in a task to its end. `resVersion` is the task's
// m_ResVer (empty for the archive batch, whose version is recorded after
// unpacking).
BatchOutcome RunBatch(FrameLoop& loop, TransferWatch& watch, std::unique_ptr<hybrid::ALUpdateBatch> owned,
                      const std::string& resVersion) {
  BatchOutcome outcome;
  TerminalProgress bar(stderr);
  FilesProgress shown(bar);
  std::optional<std::string> completedError;
  hybrid::ALUpdateTask task(nullptr, [&](const std::string& error, const std::any&) { completedError = error; },
                            std::any());
  hybrid::ALUpdateBatch& batch = *owned;
  task.AddUpdateBatch(std::move(owned));
  task.m_ResVer = resVersion;
  task.Start();
  {
    FrameUpdate frame(loop.engine, [&] {
      task.Update();
      watch.Observe(RunningRequests(batch.GetDownload()), loop.Now());
    });
    while (true) {
      if (g_interrupted) {
        outcome.interrupted = true;
        break;
      }
      frame.Step();
      if (task.IsCompleted()) break;
      shown.Show(loop.Now(), batch, false);
    }
  }
  if (!outcome.interrupted) shown.Show(loop.Now(), batch, true);  // the last state, whatever the redraw rate
  outcome.files = batch.GetUpdateCount() > 0 ? batch.GetUpdateCount() - 1 : 0;
  outcome.bytes = batch.GetDownLoadTotal();
  if (!outcome.interrupted) task.CallCompleted();
  task.Cleanup();
  bar.Finish();
  if (completedError && !completedError->empty()) outcome.error = watch.Explain(*completedError);
  return outcome;
}

BatchOutcome RunBatch(FrameLoop& loop, TransferWatch& watch, const std::vector<std::string>& versions,
                      const std::string& to) {
  auto batch = std::make_unique<hybrid::ALUpdateBatch>();
  batch->AddUpdateVersions(versions);
  return RunBatch(loop, watch, std::move(batch), to);
}

std::string Attempts(int n) { return std::to_string(n) + (n == 1 ? " attempt" : " attempts"); }

// The archive update: one version after the other, each downloaded,
// checked against its listed size, unpacked with its deletions and recorded
// as the local version before the next one starts, so that an interrupted
// run resumes at the first version not yet recorded.
int RunZipUpdate(FrameLoop& loop, TransferWatch& watch, const TransferLimits& limits, int tries,
                 const std::vector<std::string>& lines, std::string from, const std::string& to,
                 const std::string& localVersionFile) {
  std::int32_t files = 0;
  std::int32_t deleted = 0;
  std::int64_t bytes = 0;
  for (;;) {
    const std::vector<std::string> line = ALUpdateUtils::ParseNeedUpdateVersionOne(lines, from, to);
    if (line.empty()) break;
    const std::string version = line.front().substr(0, line.front().find('|'));
    std::int64_t size = 0;
    if (const auto bar = line.front().find('|'); bar != std::string::npos) {
      try {
        size = std::stoll(line.front().substr(bar + 1));
      } catch (const std::exception&) {
        size = 0;
      }
    }
    const std::string url = hybrid::CResPath::GetResources_RemoteUrl(version) + ".zip";
    std::string archive;
    for (int attempt = 1;; ++attempt) {
      auto batch = std::make_unique<hybrid::ALUpdateBatchZip>();
      batch->AddUpdateVersion(version, size);
      archive = batch->GetLocalZipPath();
      BatchOutcome outcome = RunBatch(loop, watch, std::move(batch), std::string());
      if (outcome.interrupted) {
        Fail("interrupted during the archive of " + version + "; the tree is at " + from + ", run again to resume");
        return kExitInterrupted;
      }
      std::error_code ec;
      if (outcome.error.empty() && size > 0) {
        const auto got = fs::file_size(archive, ec);
        if (ec || static_cast<std::int64_t>(got) != size) {
          outcome.error = url + " came with " + (ec ? std::string("no file") : std::to_string(got) + " bytes") +
                          " but the version list gives " + std::to_string(size);
        }
      }
      if (outcome.error.empty()) break;
      if (outcome.error.find(kNoSpace) != std::string::npos || DiskFull(archive)) {
        Fail("the disk holding " + archive + " is full; free some space and run the same command again");
        return kExitFailed;
      }
      if (attempt >= tries) {
        Fail("update to " + version + " failed after " + Attempts(attempt) + ": " + OneLine(outcome.error));
        Fail("the tree is at " + from + "; run the same command again to go on from there");
        return kExitFailed;
      }
      const double pause = limits.PauseBefore(attempt + 1);
      Fail("archive attempt " + std::to_string(attempt) + " of " + std::to_string(tries) + " for " + version +
           " failed: " + OneLine(outcome.error) + "; trying again in " + SecondsText(pause));
      if (!loop.Pause(pause)) {
        Fail("interrupted; the tree is at " + from + ", run again to resume");
        return kExitInterrupted;
      }
    }
    const ArchiveStepResult step = ApplyArchive(archive, hybrid::CResPath::GetLocalPath(""), version);
    if (!step.error.empty()) {
      Fail("cannot unpack the archive of " + version + ": " + OneLine(step.error) + "; the tree stays at " + from);
      return kExitFailed;
    }
    try {
      hybrid::CFileMiddle::SaveLocalVer(localVersionFile, version);
    } catch (const std::exception& e) {
      Fail("unpacked " + version + " but cannot write " + localVersionFile + ": " + OneLine(e.what()));
      return kExitFailed;
    }
    if (step.refused > 0) {
      Fail("the archive of " + version + " held " + std::to_string(step.refused) +
           " entries outside the resource tree or links, which were not unpacked");
    }
    std::cout << "unpacked " << version << ": " << step.files << " files, " << step.deleted << " deleted"
              << std::endl;
    files += step.files;
    deleted += step.deleted;
    bytes += step.bytes;
    from = version;
  }
  std::cout << "updated to " << from << ": " << files << " files, " << ALUpdateUtils::TransSize(bytes) << ", "
            << deleted << " deleted in " << hybrid::CResPath::GetLocalPath("") << std::endl;
  return kExitOk;
}

int RunFiles(const FilesOptions& options) {
  for (const std::string* version : {&options.from, &options.to}) {
    if (!version->empty() && !hybrid::ParseVersionText(*version).version) {
      UsageError("not a version: \"" + *version + "\" (two to four numbers separated by \".\")");
      return kExitUsage;
    }
  }
  TransferLimits limits;
  if (!SetUp(options.common, limits)) return kExitUsage;
  host::AppSettings settings;
  settings.persistentDataPath = options.persistent;
  settings.temporaryCachePath = options.common.cache;
  try {
    host::Application::Configure(settings);
  } catch (const std::exception& e) {
    Fail(std::string("cannot use the folders: ") + e.what());
    return kExitFailed;
  }
  hybrid::CResPath::InitRemoteUrl(NormaliseServer(options.server));

  // The tree's own version, as the layer keeps it.
  const std::string localVersionFile = hybrid::CResPath::GetLocalPath("LocalVersion.txt");
  std::error_code ec;
  std::optional<std::string> local;
  if (fs::exists(localVersionFile, ec)) {
    try {
      local = hybrid::CFileMiddle::ParseLocalVer(localVersionFile);
    } catch (const std::exception&) {
      local.reset();
    }
    if (!local || !hybrid::ParseVersionText(*local).version) {
      Fail("the local version file " + localVersionFile +
           " cannot be read; remove it and give --from VERSION, or restore it");
      return kExitFailed;
    }
  }
  std::string from = options.from.empty() ? local.value_or("0.0.0") : options.from;
  if (!options.from.empty() && local && *local != options.from && !options.force) {
    UsageError("--from " + options.from + " differs from the tree's local version " + *local + " (" +
               localVersionFile + "); leave --from out, or add --force to update from " + options.from);
    return kExitUsage;
  }

  FrameLoop loop;
  TransferWatch watch(limits, /*applyStallLimit=*/true);
  const int tries = options.tries > 0 ? options.tries : 1;
  const std::string listUrl = hybrid::CResPath::GetVersionList_RemoteUrl();
  std::optional<hybrid::DownloadBytes> list;
  for (int attempt = 1;; ++attempt) {
    std::string error;
    list = FetchVersionList(loop, watch, listUrl, error);
    if (g_interrupted) {
      Fail("interrupted before the update began");
      return kExitInterrupted;
    }
    if (list) break;
    if (attempt >= tries) {
      Fail("cannot fetch " + listUrl + " after " + Attempts(attempt) + ": " + OneLine(error));
      return kExitFailed;
    }
    const double pause = limits.PauseBefore(attempt + 1);
    Fail("cannot fetch " + listUrl + ": " + OneLine(error) + "; trying again in " + SecondsText(pause) +
         " (attempt " + std::to_string(attempt + 1) + " of " + std::to_string(tries) + ")");
    if (!loop.Pause(pause)) {
      Fail("interrupted before the update began");
      return kExitInterrupted;
    }
  }

  const std::vector<std::string> lines = ALUpdateUtils::ParseVersionList(ALUpdateUtils::GetFileText(*list));
  std::optional<std::string> newest;
  bool listed = false;
  for (const std::string& line : lines) {
    const std::string version = line.substr(0, line.find('|'));
    if (!hybrid::ParseVersionText(version).version) continue;
    if (!newest || hybrid::ALCommonUtility::VersionMax(*newest, version)) newest = version;
    if (!options.to.empty() && !hybrid::ALCommonUtility::VersionMax(version, options.to) &&
        !hybrid::ALCommonUtility::VersionMax(options.to, version))
      listed = true;
  }
  if (!newest) {
    Fail(listUrl + " names no version");
    return kExitFailed;
  }
  const std::string to = options.to.empty() ? *newest : options.to;
  if (!hybrid::ALCommonUtility::VersionMax(from, to) && !hybrid::ALCommonUtility::VersionMax(to, from)) {
    std::cout << "nothing to update: the tree is at " << from << std::endl;
    return kExitOk;
  }
  if (!hybrid::ALCommonUtility::VersionMax(from, to)) {
    std::cout << "nothing to update: " << from << " is not older than " << to << std::endl;
    return kExitOk;
  }
  if (!options.to.empty() && !listed) {
    if (hybrid::ALCommonUtility::VersionMax(*newest, to)) {
      Fail("the server has no version " + to + ": the newest in " + listUrl + " is " + *newest);
    } else {
      Fail("the server has no version " + to + " in " + listUrl + " (the newest is " + *newest + ")");
    }
    return kExitFailed;
  }
  const std::vector<std::string> versions = ALUpdateUtils::ParseNeedUpdateVersion(lines, from, to);
  if (versions.empty()) {
    Fail(listUrl + " names no version after " + from + " up to " + to);
    return kExitFailed;
  }
  std::cout << "updating " << from << " -> " << to << ":";
  for (const std::string& version : versions) std::cout << " " << version;
  std::cout << " (" << ALUpdateUtils::ParseNeedUpdateVersionSize(lines, from, to) << " in the version list)"
            << std::endl;

  if (options.zip) return RunZipUpdate(loop, watch, limits, tries, lines, from, to, localVersionFile);

  const std::string history = hybrid::CResPath::GetTempCache_LocalPath() + "/History.txt";
  BatchOutcome outcome;
  for (int attempt = 1;; ++attempt) {
    outcome = RunBatch(loop, watch, versions, to);
    if (outcome.interrupted) {
      Fail("interrupted after " + std::to_string(outcome.files) + " files; run again to resume");
      return kExitInterrupted;
    }
    if (outcome.error.empty()) break;
    if (outcome.error.find(kNoSpace) != std::string::npos || DiskFull(hybrid::CResPath::GetLocalPath(""))) {
      Fail("the disk holding " + hybrid::CResPath::GetLocalPath("") +
           " is full; free some space and run the same command again: the " + std::to_string(outcome.files) +
           " files done are kept and not fetched again");
      return kExitFailed;
    }
    if (attempt >= tries) {
      Fail("update failed after " + Attempts(attempt) + ": " + outcome.error);
      Fail("run the same command again to resume: finished files are kept in the history " + history);
      return kExitFailed;
    }
    const double pause = limits.PauseBefore(attempt + 1);
    Fail("update attempt " + std::to_string(attempt) + " of " + std::to_string(tries) + " failed: " +
         OneLine(outcome.error) + "; trying again in " + SecondsText(pause));
    if (!loop.Pause(pause)) {
      Fail("interrupted after " + std::to_string(outcome.files) + " files; run again to resume");
      return kExitInterrupted;
    }
  }
  try {
    hybrid::CFileMiddle::SaveLocalVer(localVersionFile, to);
  } catch (const std::exception& e) {
    Fail("updated the files to " + to + " but cannot write " + localVersionFile + ": " + OneLine(e.what()));
    return kExitFailed;
  }
  std::cout << "updated to " << to << ": " << outcome.files << " files, " << ALUpdateUtils::TransSize(outcome.bytes)
            << " in " << hybrid::CResPath::GetLocalPath("") << std::endl;
  return kExitOk;
}

void AddCommonOptions(CLI::App& command, CommonOptions& common) {
  command.add_option("--settings", common.settings,
                     "deployment settings file (JSON; its \"deployment\" object, with the time limits in "
                     "\"transferLimits\": connectSeconds 10, firstByteSeconds 30, stallSeconds 30, "
                     "retryPauseSeconds 1, retryPauseMaxSeconds 30)")
      ->check(CLI::ExistingFile)
      ->default_str("none: the defaults");
  command.add_option("--cache", common.cache, "temporary cache folder (the layer's daily log files in Log/)")
      ->default_str("a private temporary folder, removed at the end");
  command.add_flag("--verbose", common.verbose, "also print the layer's log lines on standard error");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"hybrid-update: resource downloads and file-by-file updates with the layer's download units.",
               "hybrid-update"};
  app.set_version_flag("--version", std::string("hybrid-update ") + HYBRID_VERSION);
  app.footer(kExitCodesHelp);
  app.require_subcommand(1);

  FetchOptions fetch;
  CLI::App* fetchCmd = app.add_subcommand(
      "fetch",
      "resumable download of URL into FILE; without --resume FILE is replaced only when the download is whole");
  fetchCmd->footer(kExitCodesHelp);
  fetchCmd->add_option("URL", fetch.url, "address to download")->required();
  fetchCmd->add_option("FILE", fetch.file, "local file")->required();
  fetchCmd->add_flag("--resume,-c", fetch.resume, "continue an existing FILE in place (like wget -c)");
  fetchCmd->add_option("--tries", fetch.tries, "failed requests in a row without new data before giving up (0: never)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  AddCommonOptions(*fetchCmd, fetch.common);

  FilesOptions files;
  std::optional<std::string> renamedData;
  CLI::App* filesCmd = app.add_subcommand("files", "file-by-file resource update with resume");
  filesCmd->footer(kExitCodesHelp);
  filesCmd->add_option("--server", files.server,
                       "resource server base address (VersionList.txt lies directly below it; without a scheme: "
                       "http://)")
      ->required();
  filesCmd->add_option("--persistent", files.persistent, "persistent data folder (the resource tree is DIR/ab_ad/)")
      ->required();
  filesCmd->add_option("--data", renamedData, "renamed: the persistent data folder is now --persistent DIR")
      ->group("");
  filesCmd->add_option("--from", files.from, "local resource version")
      ->default_str("the tree's LocalVersion.txt, 0.0.0 without one");
  filesCmd->add_option("--to", files.to, "target resource version")->default_str("the newest of VersionList.txt");
  filesCmd->add_flag("--zip", files.zip,
                     "one archive per version (ab_ad/Res/V.zip), unpacked with its deletions before the next "
                     "(default: off, file by file)");
  filesCmd->add_flag("--force", files.force, "update from --from although the tree's local version differs");
  filesCmd->add_option("--tries", files.tries, "update attempts before giving up, with growing pauses between them")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  AddCommonOptions(*filesCmd, files.common);

  if (argc > 1 && argv[1][0] != '-' && std::string(argv[1]) != "fetch" && std::string(argv[1]) != "files") {
    UsageError(std::string("unknown command \"") + argv[1] + "\": the commands are fetch and files");
    return kExitUsage;
  }
  // --data is looked at before the required options, so that its note is
  // the one the user sees.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg == "--data" || arg.rfind("--data=", 0) == 0) {
      UsageError("--data was renamed: the persistent data folder is --persistent DIR");
      return kExitUsage;
    }
  }
  if (const auto code = Parse(app, argc, argv)) return *code;

  InstallSignalHandlers();
  PrivateCache privateCache;
  std::string& cache = fetchCmd->parsed() ? fetch.common.cache : files.common.cache;
  if (!privateCache.Provide(cache)) {
    Fail("cannot make a temporary folder: " + SystemReason(errno) + "; name one with --cache DIR");
    return kExitFailed;
  }
  int code = kExitFailed;
  try {
    code = fetchCmd->parsed() ? RunFetch(fetch) : RunFiles(files);
  } catch (const std::exception& e) {
    // The details are for the log file, not for the user.
    hybrid::XTFile::Log(std::string("hybrid-update: unexpected error: ") + e.what());
    Fail(privateCache.Private()
             ? std::string("stopped by an unexpected error; run again with --cache DIR to keep the log files")
             : "stopped by an unexpected error; the details are in the log files under " + cache + "/Log/");
    code = kExitFailed;
  }
  hybrid::XFileThread::Inst().Flush();
  return code;
}
