#include "hybrid/update/download/body_file_handler.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>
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

BodyFileHandler::BodyFileHandler(std::string target) : m_target(std::move(target)), m_tempPath(TempPathFor(m_target)) {
  std::lock_guard lock(Live().mutex);
  Live().paths.insert(fs::path(m_tempPath).filename().string());
}

BodyFileHandler::~BodyFileHandler() {
  if (!m_committed) Discard();
  std::lock_guard lock(Live().mutex);
  Live().paths.erase(fs::path(m_tempPath).filename().string());
}

bool BodyFileHandler::EnsureOpen() {
  if (m_file.IsOpen()) return true;
  if (m_writeError) return false;
  try {
    m_createdFolders = CreateParentFolders(fs::path(m_tempPath));
    // Partial files of this target that a killed run left behind.
    if (m_createdFolders.empty()) RemoveStalePartFiles(m_target);
    m_file.Open(m_tempPath, true);
    return true;
  } catch (const std::exception& e) {
    m_writeError = e.what();
    return false;
  }
}

void BodyFileHandler::ReceiveContentLength(std::uint64_t) { EnsureOpen(); }

bool BodyFileHandler::ReceiveData(const std::uint8_t* data, std::size_t length) {
  // After a failed write the body has a hole: nothing more is taken.
  if (m_writeError || !EnsureOpen()) return false;
  try {
    m_file.Write(data, length);
    m_written += static_cast<std::int64_t>(length);
    return true;
  } catch (const std::exception& e) {
    m_writeError = e.what();
    return false;
  }
}

void BodyFileHandler::CompleteContent() { EnsureOpen(); }

void BodyFileHandler::Commit() {
  try {
    if (m_writeError) throw std::runtime_error(*m_writeError);
    if (!EnsureOpen()) throw std::runtime_error(*m_writeError);
    // No device flush per file: the owner of a set of files flushes them
    // together (an update batch does before it records them).
    m_file.Close();
    // The temporary file sits in the target's folder, so that folder only
    // needs making again when something removed it meanwhile.
    std::error_code ec;
    fs::rename(fs::path(m_tempPath), fs::path(m_target), ec);
    if (ec == std::errc::no_such_file_or_directory && fs::exists(fs::path(m_tempPath))) {
      CreateParentFolders(fs::path(m_target));
      fs::rename(fs::path(m_tempPath), fs::path(m_target), ec);
    }
    if (ec) throw fs::filesystem_error("cannot rename", fs::path(m_tempPath), fs::path(m_target), ec);
    m_committed = true;
    m_createdFolders.clear();  // they hold the target now
  } catch (...) {
    Discard();
    throw;
  }
}

void BodyFileHandler::WriteWhole(const std::string& target, std::span<const std::uint8_t> body) {
  BodyFileHandler handler(target);
  handler.ReceiveContentLength(body.size());
  if (!body.empty() && !handler.ReceiveData(body.data(), body.size()))
    throw std::runtime_error(handler.writeError().value_or("cannot write " + target));
  handler.Commit();
}

void BodyFileHandler::Discard() {
  if (m_committed) return;  // the temporary file is the target now
  m_file.Close();
  std::error_code ec;
  fs::remove(fs::path(m_tempPath), ec);
  RemoveFoldersIfEmpty(m_createdFolders);
  m_createdFolders.clear();
}

}  // namespace hybrid
