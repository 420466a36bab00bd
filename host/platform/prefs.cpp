/*
 * Keeps the preferences in one process-wide store that is filled from its file on demand and
 * written back by replacing that file. Public calls work inside a Session, which holds the mutex
 * for its scope and delivers queued log lines after unlocking. Value access and Save go through
 * Ready, which settles the path and loads; path and isDirty only look at the current state. Open
 * and Close first save through SaveOrDropLocked, then mark the store unloaded so that the next use
 * reads again. Edits set the dirty flag, and without it no save touches the disk.
 */
#include "host/platform/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "host/platform/application.h"
#include "host/platform/log.h"
#include "host/platform/prefs_file.h"

namespace host {

namespace fs = std::filesystem;

namespace {

using prefs_file::Value;

struct Store {
  prefs_file::Values values;
  std::string path;       // opened or resolved file; empty = default not yet resolved
  // True after Open; Ready then keeps the path instead of asking for the persistent data folder.
  bool explicitPath = false;
  // Says whether values stand for the file yet. Open and Close clear it, which is what makes Ready
  // load again.
  bool loaded = false;
  bool dirty = false;
  bool exitHandlerInstalled = false;
  PlayerPrefs::ReplaceHook hook;
};

std::mutex g_mutex;

Store& store() {
  // Never destroyed: the exit handler runs during static destruction.
  static Store* s = new Store;
  return *s;
}

// Holds the store's lock; engine log lines gathered meanwhile are written
// after the lock is released.
class Session {
 public:
  Session() : lock_(g_mutex) {}
  ~Session() {
    // Must come before the loop: Debug::Write runs log handlers, and one that reads a preference
    // would deadlock on this non-recursive mutex.
    lock_.unlock();
    for (auto& [type, text] : messages_) {
      // An exception leaving a destructor would end the process, so whatever a handler throws is
      // dropped here. The try sits inside the loop so that later messages still go out.
      try {
        if (toStderr_)
          std::fprintf(stderr, "%s: %s\n", LogTypeName(type), text.c_str());
        else
          Debug::Write(type, text);
      } catch (...) {
      }
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Log(LogType type, std::string text) { messages_.emplace_back(type, std::move(text)); }
  // At process exit the engine log may already be gone.
  void UseStderr() { toStderr_ = true; }

 private:
  std::unique_lock<std::mutex> lock_;
  std::vector<std::pair<LogType, std::string>> messages_;
  bool toStderr_ = false;
};

std::string TempPathOf(const std::string& path) { return path + ".tmp"; }

// Reads the file into the store. Missing file: empty store, no message.
void Load(Store& s, Session& session) {
  s.values.clear();
  s.dirty = false;
  // Set before anything is read, so a missing or damaged file counts as loaded and is not read, or
  // warned about, again on every call.
  s.loaded = true;
  if (s.path.empty()) return;

  std::error_code ec;
  // A temporary file left by an interrupted save never replaced the file.
  fs::remove(TempPathOf(s.path), ec);

  std::ifstream in(s.path, std::ios::binary);
  if (!in) {
    if (fs::exists(s.path, ec))
      session.Log(LogType::Warning, "PlayerPrefs: cannot read \"" + s.path + "\"; starting with no preferences");
    return;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  in.close();

  std::optional<prefs_file::Content> content = prefs_file::Read(buffer.str());
  if (!content) {
    std::string kept = s.path + ".corrupt";
    // Copied rather than moved: the damaged original stays in place until a later save replaces
    // it. An older ".corrupt" copy is overwritten, and if copying fails the message leaves out the
    // kept file.
    fs::copy_file(s.path, kept, fs::copy_options::overwrite_existing, ec);
    session.Log(LogType::Warning, "PlayerPrefs: \"" + s.path + "\" is not a preference file; starting with no "
                                      "preferences" + (ec ? std::string() : " (the file is kept as \"" + kept + "\")"));
    return;
  }
  s.values = std::move(content->values);
  if (content->skipped > 0)
    session.Log(LogType::Warning, "PlayerPrefs: skipped " + std::to_string(content->skipped) +
                                      " unreadable value(s) in \"" + s.path + "\"");
}

// write may accept only part of the data: if 4 of 10 bytes go through, the next round starts at
// offset 4 with 6 left. A call interrupted by a signal is repeated.
void WriteAll(int fd, const std::string& data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "write " + path);
    done += static_cast<size_t>(n);
  }
}

// Replaces the file atomically. Throws on failure, leaving the file as it was
// and no temporary file behind.
void WriteFile(const Store& s) {
  // The temporary file lies in the same folder because rename replaces a file atomically only
  // within one filesystem.
  const std::string temp = TempPathOf(s.path);
  const std::string data = prefs_file::Write(s.values);
  fs::path parent = fs::path(s.path).parent_path();
  if (!parent.empty()) fs::create_directories(parent);

  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "create " + temp);
  try {
    WriteAll(fd, data, temp);
    // The data has to reach the disk before the rename; otherwise a power loss could leave the
    // final name pointing at incomplete content.
    if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category(), "flush " + temp);
    int rc = ::close(fd);
    // Cleared before rc is checked, because Linux releases the descriptor even when close reports
    // an error, and the catch block would otherwise close it a second time.
    fd = -1;
    if (rc != 0) throw std::system_error(errno, std::generic_category(), "close " + temp);
    // Runs with the store's lock held, so a hook that uses PlayerPrefs would deadlock. If it
    // throws, the catch block removes the temporary file and the old file stays.
    if (s.hook) s.hook(temp);
    if (std::rename(temp.c_str(), s.path.c_str()) != 0)
      throw std::system_error(errno, std::generic_category(), "rename " + temp);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  // Make the rename itself durable.
  int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure from here on is not reported, since the file has already been replaced.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

bool SaveLocked(Store& s, Session& session) {
  // A clean store succeeds without touching the disk, even when it has no path.
  if (!s.dirty) return true;
  if (s.path.empty()) {
    session.Log(LogType::Error, "PlayerPrefs: no persistent data folder is configured; preferences are not saved");
    return false;
  }
  try {
    WriteFile(s);
  } catch (const std::exception& e) {
    session.Log(LogType::Error, "PlayerPrefs: cannot save \"" + s.path + "\": " + e.what());
    return false;
  } catch (...) {
    session.Log(LogType::Error, "PlayerPrefs: cannot save \"" + s.path + "\"");
    return false;
  }
  // Reached only after a complete replacement; the failure paths above leave the flag set, so a
  // later save tries again.
  s.dirty = false;
  return true;
}

// Before the store lets go of its values: a file-backed store must save
// them; a memory-only one has nowhere to put them.
bool SaveOrDropLocked(Store& s, Session& session) {
  // An unloaded store holds neither values nor changes, so there is nothing to save.
  if (!s.loaded) return true;
  if (s.path.empty()) {
    if (s.dirty)
      session.Log(LogType::Warning, "PlayerPrefs: dropping preferences that were kept in memory only");
    return true;
  }
  return SaveLocked(s, session);
}

void SaveAtExit() {
  Session session;
  session.UseStderr();
  Store& s = store();
  // Uses store() rather than Ready, so a store that is unused or closed is not loaded just to
  // exit. A memory-only store is skipped without a message.
  if (s.loaded && !s.path.empty()) SaveLocked(s, session);
}

// Loads the store on first use.
Store& Ready(Session& session) {
  Store& s = store();
  // An atexit registration cannot be undone, so it happens once per process.
  if (!s.exitHandlerInstalled) {
    s.exitHandlerInstalled = true;
    std::atexit(SaveAtExit);
  }
  if (s.loaded) return s;
  // The default folder is looked up only while the store is unloaded. If it was empty then,
  // setting it later has no effect until Close makes the store load again.
  if (!s.explicitPath) {
    std::string folder = Application::persistentDataPath();
    if (folder.empty())
      session.Log(LogType::Warning,
                  "PlayerPrefs: no persistent data folder is configured; preferences are kept in memory only");
    else
      s.path = folder + "/prefs.json";
  }
  Load(s, session);
  return s;
}

template <class T>
T GetTyped(std::string_view key, T defaultValue) {
  Session session;
  Store& s = Ready(session);
  auto it = s.values.find(key);
  if (it == s.values.end()) return defaultValue;
  if (auto* v = std::get_if<T>(&it->second)) return *v;
  return defaultValue;
}

// Replaces an existing value together with its type, and marks the store dirty even when the new
// value equals the old one.
void SetTyped(std::string_view key, Value value) {
  Session session;
  Store& s = Ready(session);
  auto it = s.values.find(key);
  if (it == s.values.end())
    s.values.emplace(std::string(key), std::move(value));
  else
    it->second = std::move(value);
  s.dirty = true;
}

}  // namespace

void PlayerPrefs::SetInt(std::string_view key, int value) { SetTyped(key, Value(value)); }
int PlayerPrefs::GetInt(std::string_view key, int defaultValue) { return GetTyped<int>(key, defaultValue); }
void PlayerPrefs::SetFloat(std::string_view key, float value) { SetTyped(key, Value(value)); }
float PlayerPrefs::GetFloat(std::string_view key, float defaultValue) { return GetTyped<float>(key, defaultValue); }
void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
  SetTyped(key, Value(std::string(value)));
}
std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
  return GetTyped<std::string>(key, std::string(defaultValue));
}

// Ignores the value's type, so this can be true for a key whose getter of another type answers the
// default.
bool PlayerPrefs::HasKey(std::string_view key) {
  Session session;
  return Ready(session).values.contains(key);
}

void PlayerPrefs::DeleteKey(std::string_view key) {
  Session session;
  Store& s = Ready(session);
  auto it = s.values.find(key);
  // Deleting an absent key changes nothing and must not cause a file write.
  if (it == s.values.end()) return;
  s.values.erase(it);
  s.dirty = true;
}

void PlayerPrefs::DeleteAll() {
  Session session;
  Store& s = Ready(session);
  if (s.values.empty()) return;
  s.values.clear();
  s.dirty = true;
}

bool PlayerPrefs::Save() {
  Session session;
  // Ready may load the file first. A store without changes then reports success, including a
  // memory-only one; a memory-only store with changes reports failure.
  return SaveLocked(Ready(session), session);
}

bool PlayerPrefs::Open(const std::string& path) {
  if (path.empty()) throw std::invalid_argument("PlayerPrefs::Open: empty path");
  Session session;
  Store& s = store();
  // Has to run before the path changes, because saving writes to s.path. Opening the path already
  // in use saves it and then reads it again.
  if (!SaveOrDropLocked(s, session)) return false;
  s.values.clear();
  s.path = path;
  s.explicitPath = true;
  s.loaded = false;
  s.dirty = false;
  return true;
}

bool PlayerPrefs::Close() {
  Session session;
  Store& s = store();
  if (!SaveOrDropLocked(s, session)) return false;
  s.values.clear();
  // With no path and explicitPath off, the next Ready asks for the persistent data folder anew.
  // The replace hook survives a Close.
  s.path.clear();
  s.explicitPath = false;
  s.loaded = false;
  s.dirty = false;
  return true;
}

std::string PlayerPrefs::path() {
  Session session;
  return store().path;
}

bool PlayerPrefs::isDirty() {
  Session session;
  return store().dirty;
}

void PlayerPrefs::SetBeforeReplaceHook(ReplaceHook hook) {
  Session session;
  store().hook = std::move(hook);
}

void PlayerPrefs::ResetForTests() {
  Session session;
  Store& s = store();
  // The exit handler stays registered with the process, so its flag must outlive the reset; losing
  // it would register the handler a second time.
  bool installed = s.exitHandlerInstalled;
  s = Store{};
  s.exitHandlerInstalled = installed;
}

}  // namespace host
