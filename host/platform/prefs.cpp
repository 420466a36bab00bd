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

#include <nlohmann/json.hpp>

#include "host/platform/application.h"
#include "host/platform/log.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr int kFormat = 1;

using Value = std::variant<int, float, std::string>;

struct Store {
  std::map<std::string, Value, std::less<>> values;
  std::string path;       // opened or resolved file; empty = default not yet resolved
  bool explicitPath = false;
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
    lock_.unlock();
    for (auto& [type, text] : messages_) {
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

nlohmann::json FloatToJson(float f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
  return static_cast<double>(f);
}

std::optional<float> FloatFromJson(const nlohmann::json& j) {
  if (j.is_number()) {
    // Infinities are stored as names; a number beyond the float range is
    // damage, not a value.
    double d = j.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return std::nullopt;
    return static_cast<float>(d);
  }
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "NaN") return std::numeric_limits<float>::quiet_NaN();
    if (s == "Infinity") return std::numeric_limits<float>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<float>::infinity();
  }
  return std::nullopt;
}

std::optional<Value> ValueFromJson(const nlohmann::json& j) {
  if (!j.is_object() || j.size() != 1) return std::nullopt;
  const std::string& type = j.begin().key();
  const nlohmann::json& v = j.begin().value();
  if (type == "int") {
    if (!v.is_number_integer()) return std::nullopt;
    // Above the signed range the reader keeps the number unsigned; read as
    // signed it would wrap (18446744073709551615 is -1).
    if (v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<int>::max()))
      return std::nullopt;
    long long n = v.get<long long>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return std::nullopt;
    return Value(static_cast<int>(n));
  }
  if (type == "float") {
    auto f = FloatFromJson(v);
    if (!f) return std::nullopt;
    return Value(*f);
  }
  if (type == "string") {
    if (!v.is_string()) return std::nullopt;
    return Value(v.get<std::string>());
  }
  return std::nullopt;
}

std::string Serialise(const Store& s) {
  nlohmann::json values = nlohmann::json::object();
  for (const auto& [key, value] : s.values) {
    nlohmann::json entry;
    if (auto* i = std::get_if<int>(&value))
      entry["int"] = *i;
    else if (auto* f = std::get_if<float>(&value))
      entry["float"] = FloatToJson(*f);
    else
      entry["string"] = std::get<std::string>(value);
    values[key] = std::move(entry);
  }
  nlohmann::json doc = {{"format", kFormat}, {"values", std::move(values)}};
  // Text that is not valid UTF-8 is stored with replacement characters
  // rather than failing the whole save.
  return doc.dump(1, '\t', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Reads the file into the store. Missing file: empty store, no message.
void Load(Store& s, Session& session) {
  s.values.clear();
  s.dirty = false;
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

  nlohmann::json doc = nlohmann::json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
  bool valid = doc.is_object();
  auto format = valid ? doc.find("format") : doc.end();
  auto values = valid ? doc.find("values") : doc.end();
  valid = valid && format != doc.end() && *format == kFormat && values != doc.end() && values->is_object();
  if (!valid) {
    std::string kept = s.path + ".corrupt";
    fs::copy_file(s.path, kept, fs::copy_options::overwrite_existing, ec);
    session.Log(LogType::Warning, "PlayerPrefs: \"" + s.path + "\" is not a preference file; starting with no "
                                      "preferences" + (ec ? std::string() : " (the file is kept as \"" + kept + "\")"));
    return;
  }
  int skipped = 0;
  for (const auto& [key, entry] : values->items()) {
    if (auto v = ValueFromJson(entry))
      s.values.emplace(key, std::move(*v));
    else
      ++skipped;
  }
  if (skipped > 0)
    session.Log(LogType::Warning, "PlayerPrefs: skipped " + std::to_string(skipped) + " unreadable value(s) in \"" +
                                      s.path + "\"");
}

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
  const std::string temp = TempPathOf(s.path);
  const std::string data = Serialise(s);
  fs::path parent = fs::path(s.path).parent_path();
  if (!parent.empty()) fs::create_directories(parent);

  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "create " + temp);
  try {
    WriteAll(fd, data, temp);
    if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category(), "flush " + temp);
    int rc = ::close(fd);
    fd = -1;
    if (rc != 0) throw std::system_error(errno, std::generic_category(), "close " + temp);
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
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

bool SaveLocked(Store& s, Session& session) {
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
  s.dirty = false;
  return true;
}

// Before the store lets go of its values: a file-backed store must save
// them; a memory-only one has nowhere to put them.
bool SaveOrDropLocked(Store& s, Session& session) {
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
  if (s.loaded && !s.path.empty()) SaveLocked(s, session);
}

// Loads the store on first use.
Store& Ready(Session& session) {
  Store& s = store();
  if (!s.exitHandlerInstalled) {
    s.exitHandlerInstalled = true;
    std::atexit(SaveAtExit);
  }
  if (s.loaded) return s;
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

bool PlayerPrefs::HasKey(std::string_view key) {
  Session session;
  return Ready(session).values.contains(key);
}

void PlayerPrefs::DeleteKey(std::string_view key) {
  Session session;
  Store& s = Ready(session);
  auto it = s.values.find(key);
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
  return SaveLocked(Ready(session), session);
}

bool PlayerPrefs::Open(const std::string& path) {
  if (path.empty()) throw std::invalid_argument("PlayerPrefs::Open: empty path");
  Session session;
  Store& s = store();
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
  bool installed = s.exitHandlerInstalled;
  s = Store{};
  s.exitHandlerInstalled = installed;
}

}  // namespace host
