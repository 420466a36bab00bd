#include "hybrid/update/download/body_file_handler.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "hybrid/foundation/log/tcfc.h"

namespace hybrid {

namespace fs = std::filesystem;

namespace {

// Names of the temporary files this process is writing: never stale (their
// random tags make the name alone unique).
struct LiveTempFiles {
  std::mutex mutex;
  std::unordered_set<std::string> paths;
};

LiveTempFiles& Live() {
  static LiveTempFiles* s = new LiveTempFiles;  // never destroyed: usable during process exit
  return *s;
}

// A random tag per temporary file: unique across processes and runs
// without naming the process (a container's process ids repeat).
std::string NewTag() {
  static std::mutex mutex;
  static std::mt19937_64 engine{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}()};
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t value;
  {
    std::lock_guard lock(mutex);
    value = engine() ^ counter.fetch_add(1);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string TempPathFor(const std::string& target) { return target + "." + NewTag() + ".part"; }

// Whether `name` is a temporary file name of `targetName`: the target's
// name, ".", a tag of letters, digits and "-", ".part" (also the names of
// older builds, which carried a process id and a counter).
bool IsPartNameOf(std::string_view name, std::string_view targetName) {
  constexpr std::string_view kSuffix = ".part";
  if (name.size() <= targetName.size() + 1 + kSuffix.size()) return false;
  if (name.substr(0, targetName.size()) != targetName || name[targetName.size()] != '.') return false;
  if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  const std::string_view tag = name.substr(targetName.size() + 1, name.size() - targetName.size() - 1 - kSuffix.size());
  for (const char c : tag) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The partial files found in each folder on its first visit, by the name of
// their target. Files left by a killed run exist before this process
// looks; its own handlers remove theirs. So each folder is listed once per
// process, not once per download.
struct StaleIndex {
  std::mutex mutex;
  std::unordered_map<std::string, std::unordered_map<std::string, std::vector<fs::path>>> byFolder;
};

StaleIndex& Stale() {
  static StaleIndex* s = new StaleIndex;  // never destroyed: usable during process exit
  return *s;
}

// The target name of a partial file name, when it is one.
std::optional<std::string> TargetOfPartName(std::string_view name) {
  constexpr std::string_view kSuffix = ".part";
  if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) return std::nullopt;
  const std::string_view stem = name.substr(0, name.size() - kSuffix.size());
  const std::size_t dot = stem.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view target = stem.substr(0, dot);
  if (!IsPartNameOf(name, target)) return std::nullopt;
  return std::string(target);
}

}  // namespace

std::size_t BodyFileHandler::RemoveStalePartFiles(const std::string& target) {
  const fs::path path(target);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string targetName = path.filename().string();
  if (targetName.empty()) return 0;
  std::vector<fs::path> candidates;
  {
    std::lock_guard lock(Stale().mutex);
    auto [entry, firstVisit] = Stale().byFolder.try_emplace(folder.lexically_normal().string());
    if (firstVisit) {
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (std::optional<std::string> of = TargetOfPartName(name)) entry->second[*of].push_back(it->path());
      }
    }
    const auto found = entry->second.find(targetName);
    if (found == entry->second.end()) return 0;
    candidates = std::move(found->second);
    entry->second.erase(found);
  }
  std::size_t removed = 0;
  for (const fs::path& stale : candidates) {
    {
      std::lock_guard lock(Live().mutex);
      if (Live().paths.contains(stale.filename().string())) continue;
    }
    std::error_code removeError;
    if (fs::is_regular_file(stale, removeError) && fs::remove(stale, removeError)) {
      ++removed;
      TCFC::TINFO("#Download# removed the partial file " + stale.string() + " of an earlier run");
    }
  }
  return removed;
}

// The state of one body: its file and what became of it. In the calls'
// own mode the main thread uses it alone; in the background the writer
// thread does, each job holding `mutex`.
struct BodyFileHandler::Body {
  std::string target;
  std::string tempPath;
  mutable std::mutex mutex;
  DownloadFile file;
  std::vector<fs::path> createdFolders;
  std::optional<std::string> writeError;
  std::int64_t written = 0;
  std::unique_ptr<Sha256Digest> digest;
  bool committed = false;
  // Background only.
  std::optional<std::int64_t> expectedLength;
  std::optional<std::string> expectedSha256;
  std::optional<std::string> rejection;
  std::optional<std::string> commitError;
  std::atomic<bool> failed{false};  // read by the main thread without the lock
  std::size_t pending = 0;          // jobs not yet done; the writer's lock guards it

  bool EnsureOpen() {
    if (file.IsOpen()) return true;
    if (writeError) return false;
    try {
      createdFolders = CreateParentFolders(fs::path(tempPath));
      // Partial files of this target that a killed run left behind.
      if (createdFolders.empty()) RemoveStalePartFiles(target);
      file.Open(tempPath, true);
      return true;
    } catch (const std::exception& e) {
      Fail(e.what());
      return false;
    }
  }

  bool Write(const std::uint8_t* data, std::size_t length) {
    // After a failed write the body has a hole: nothing more is taken.
    if (writeError || !EnsureOpen()) return false;
    try {
      file.Write(data, length);
      if (digest) digest->Update(data, length);
      written += static_cast<std::int64_t>(length);
      return true;
    } catch (const std::exception& e) {
      Fail(e.what());
      return false;
    }
  }

  void Fail(std::string why) {
    writeError = std::move(why);
    failed = true;
  }

  // Raises with the reason; the temporary file is gone then.
  void Commit() {
    try {
      if (writeError) throw std::runtime_error(*writeError);
      if (!EnsureOpen()) throw std::runtime_error(*writeError);
      // No device flush per file: the owner of a set of files flushes them
      // together (an update batch does before it records them).
      file.Close();
      CreateParentFolders(fs::path(target));
      fs::rename(fs::path(tempPath), fs::path(target));
      committed = true;
      createdFolders.clear();  // they hold the target now
    } catch (...) {
      Discard();
      throw;
    }
  }

  void Discard() {
    if (committed) return;  // the temporary file is the target now
    file.Close();
    std::error_code ec;
    fs::remove(fs::path(tempPath), ec);
    RemoveFoldersIfEmpty(createdFolders);
    createdFolders.clear();
  }

  // The end of a body written in the background: checked, then put in
  // place or discarded.
  void Finish() {
    if (!EnsureOpen()) return;  // the write error stays for the owner
    if (expectedLength && written != *expectedLength) {
      rejection = "received " + std::to_string(written) + " bytes where " + std::to_string(*expectedLength) +
                  " were expected";
    } else if (expectedSha256) {
      std::string got = digest ? digest->HexDigest() : std::string("unknown");
      if (got != *expectedSha256) rejection = "SHA-256 " + got + " where " + *expectedSha256 + " was expected";
    }
    if (rejection) {
      Discard();
      return;
    }
    try {
      Commit();
    } catch (const std::exception& e) {
      commitError = e.what();
    }
  }
};

namespace {

// The one thread of the process that writes bodies handed to it, in the
// order they were handed over. Never destroyed: usable during process exit.
class BodyFileWriter {
 public:
  using Body = BodyFileHandler::Body;

  static BodyFileWriter& Inst() {
    static BodyFileWriter* writer = new BodyFileWriter;
    return *writer;
  }

  void Post(const std::shared_ptr<Body>& body, std::size_t bytes, std::function<void(Body&)> run) {
    std::unique_lock lock(m_mutex);
    // Room for the block; a block bigger than the limit goes into an empty queue.
    m_room.wait(lock, [&] {
      return m_queuedBytes == 0 || m_queuedBytes + bytes <= BodyFileHandler::kBackgroundQueueBytes;
    });
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    m_jobs.push_back({body, bytes, std::move(run)});
    m_queuedBytes += bytes;
    ++body->pending;
    m_wake.notify_one();
  }

  bool Settled(const Body& body) {
    std::lock_guard lock(m_mutex);
    return body.pending == 0;
  }

  void WaitSettled(const Body& body) {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return body.pending == 0; });
  }

 private:
  struct Job {
    std::shared_ptr<Body> body;
    std::size_t bytes;
    std::function<void(Body&)> run;
  };

  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return !m_jobs.empty(); });
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
      }
      {
        std::lock_guard bodyLock(job.body->mutex);
        try {
          job.run(*job.body);
        } catch (const std::exception& e) {
          if (!job.body->writeError) job.body->Fail(e.what());
        } catch (...) {
          if (!job.body->writeError) job.body->Fail("cannot write " + job.body->tempPath);
        }
      }
      job.run = nullptr;
      {
        std::lock_guard lock(m_mutex);
        m_queuedBytes -= job.bytes;
        --job.body->pending;
      }
      m_room.notify_all();
      m_done.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_room;
  std::condition_variable m_done;
  std::deque<Job> m_jobs;
  std::size_t m_queuedBytes = 0;
  std::thread m_thread;
};

}  // namespace

BodyFileHandler::BodyFileHandler(std::string target)
    : m_target(std::move(target)), m_tempPath(TempPathFor(m_target)), m_body(std::make_shared<Body>()) {
  m_body->target = m_target;
  m_body->tempPath = m_tempPath;
  std::lock_guard lock(Live().mutex);
  Live().paths.insert(fs::path(m_tempPath).filename().string());
}

BodyFileHandler::~BodyFileHandler() {
  // The writer may hold this body's name until it is done with it.
  Discard();
  std::lock_guard lock(Live().mutex);
  Live().paths.erase(fs::path(m_tempPath).filename().string());
}

void BodyFileHandler::WriteInBackground(std::optional<std::int64_t> expectedLength,
                                        std::optional<std::string> expectedSha256) {
  m_background = true;
  std::lock_guard lock(m_body->mutex);
  m_body->expectedLength = expectedLength;
  if (expectedSha256 && !m_body->digest) m_body->digest = std::make_unique<Sha256Digest>();
  m_body->expectedSha256 = std::move(expectedSha256);
}

void BodyFileHandler::Post(std::size_t bytes, std::function<void(Body&)> job) {
  BodyFileWriter::Inst().Post(m_body, bytes, std::move(job));
}

bool BodyFileHandler::Settled() const { return !m_background || BodyFileWriter::Inst().Settled(*m_body); }

void BodyFileHandler::WaitSettled() const {
  if (m_background) BodyFileWriter::Inst().WaitSettled(*m_body);
}

void BodyFileHandler::ComputeSha256() {
  std::lock_guard lock(m_body->mutex);
  m_body->digest = std::make_unique<Sha256Digest>();
}

std::optional<std::string> BodyFileHandler::sha256() const {
  std::lock_guard lock(m_body->mutex);
  return m_body->digest ? std::optional<std::string>(m_body->digest->HexDigest()) : std::nullopt;
}

std::optional<std::string> BodyFileHandler::writeError() const {
  std::lock_guard lock(m_body->mutex);
  return m_body->writeError;
}

std::int64_t BodyFileHandler::bytesWritten() const {
  std::lock_guard lock(m_body->mutex);
  return m_body->written;
}

std::optional<std::string> BodyFileHandler::rejection() const {
  std::lock_guard lock(m_body->mutex);
  return m_body->rejection;
}

std::optional<std::string> BodyFileHandler::commitError() const {
  std::lock_guard lock(m_body->mutex);
  return m_body->commitError;
}

bool BodyFileHandler::committed() const {
  std::lock_guard lock(m_body->mutex);
  return m_body->committed;
}

void BodyFileHandler::ReceiveContentLength(std::uint64_t) {
  if (m_background) {
    Post(0, [](Body& body) { body.EnsureOpen(); });
    return;
  }
  std::lock_guard lock(m_body->mutex);
  m_body->EnsureOpen();
}

bool BodyFileHandler::ReceiveData(const std::uint8_t* data, std::size_t length) {
  if (m_background) {
    if (m_body->failed) return false;
    Post(length, [block = std::vector<std::uint8_t>(data, data + length)](Body& body) {
      body.Write(block.data(), block.size());
    });
    return true;
  }
  std::lock_guard lock(m_body->mutex);
  return m_body->Write(data, length);
}

void BodyFileHandler::CompleteContent() {
  if (m_background) {
    Post(0, [](Body& body) { body.Finish(); });
    return;
  }
  std::lock_guard lock(m_body->mutex);
  m_body->EnsureOpen();
}

void BodyFileHandler::Commit() {
  if (m_background) {
    WaitSettled();
    std::unique_lock lock(m_body->mutex);
    if (!m_body->committed && !m_body->writeError && !m_body->rejection && !m_body->commitError) {
      // The end of the body was never handed over: it ends here.
      lock.unlock();
      Post(0, [](Body& body) { body.Finish(); });
      WaitSettled();
      lock.lock();
    }
    if (m_body->committed) return;
    std::string why = m_body->commitError   ? *m_body->commitError
                      : m_body->rejection  ? *m_body->rejection
                      : m_body->writeError ? *m_body->writeError
                                           : "cannot write " + m_target;
    m_body->Discard();
    throw std::runtime_error(why);
  }
  std::lock_guard lock(m_body->mutex);
  m_body->Commit();
}

void BodyFileHandler::WriteWhole(const std::string& target, std::span<const std::uint8_t> body) {
  BodyFileHandler handler(target);
  handler.ReceiveContentLength(body.size());
  if (!body.empty() && !handler.ReceiveData(body.data(), body.size()))
    throw std::runtime_error(handler.writeError().value_or("cannot write " + target));
  handler.Commit();
}

void BodyFileHandler::Discard() {
  WaitSettled();
  std::lock_guard lock(m_body->mutex);
  m_body->Discard();
}

}  // namespace hybrid
