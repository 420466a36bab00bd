/*
 * Builds the simulated Java classes from C++ lambdas and carries out what is asked of them: calls
 * such as OpenUrl or CopyAssets are recorded, then answered by messages, worker threads or child
 * programs. The constructor fills in missing settings first, because the lambdas dereference them,
 * and then defines the classes in JavaRuntime. The lambdas that need the side hold only a weak
 * pointer to it and go through Live, which throws once the side has ended. Shutdown marks the side
 * closed, waits for workers and programs, and only then removes the classes.
 */
#include "host/platform/java/simulated_java_side.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "host/platform/application.h"
#include "host/platform/java/java_runtime.h"
#include "host/platform/java/program_runner.h"
#include "host/platform/log.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEnvironmentClass = "android.os.Environment";
constexpr const char* kFileClass = "java.io.File";
constexpr std::size_t kCopyChunk = 64 * 1024;
// Progress messages are sent when the copy has moved on by at least this much.
constexpr float kProgressStep = 0.05f;

// Keeps each event on one line with tabs only between its fields: a tab inside an argument becomes
// a backslash and a "t". Backslashes are doubled so that such a pair can be told from the same two
// characters in the original text.
std::string EscapeEventText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The shortest decimal text of a progress value, "0.0625".
std::string ProgressText(float value) {
  // to_chars ignores the locale, so the separator is a point whatever the user's language. A
  // failed conversion yields "0".
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// `candidate` resolved (symbolic links followed where they exist) when it
// lies strictly inside `root`.
std::optional<fs::path> ResolveInside(const std::string& root, const fs::path& candidate) {
  if (root.empty()) return std::nullopt;
  std::error_code ec;
  // Both paths are resolved before they are compared, so ".." parts and symbolic links count by
  // where they lead. The weak form accepts a path whose last parts do not exist yet, as a copy's
  // target may not.
  fs::path r = fs::weakly_canonical(fs::path(root), ec);
  if (ec) return std::nullopt;
  fs::path c = fs::weakly_canonical(candidate.is_relative() ? fs::path(root) / candidate : candidate, ec);
  if (ec) return std::nullopt;
  // With root "/data/app", "/data/app/a/b" gives "a/b" and is accepted, while "/data/app2" gives
  // "../app2" and is refused. The root itself gives "." and is refused as well.
  fs::path rel = c.lexically_relative(r);
  if (rel.empty() || rel == ".") return std::nullopt;
  // Compares the whole first component, so a folder named "..notes" inside the root still passes.
  if (*rel.begin() == "..") return std::nullopt;
  return c;
}

// Looks at the scheme only, ignoring case; the prefixes must be given in lower case. The cast
// matters because tolower is undefined for negative char values.
bool IsWebAddress(const std::string& url) {
  auto starts = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    return true;
  };
  return starts("http://") || starts("https://");
}

}  // namespace

// Shared ownership lets DefineClasses hand out weak pointers. Strong ones would form a cycle,
// since `classes` holds the definitions whose lambdas would hold this object.
struct SimulatedJavaSide::Impl : std::enable_shared_from_this<Impl> {
  JavaSideSettings settings;
  std::vector<std::shared_ptr<const JavaClassDef>> classes;
  JavaRef activity;
  JavaRef tools;

  mutable std::mutex eventsMutex;
  std::vector<JavaSideEvent> events;

  std::mutex workersMutex;
  std::vector<std::thread> workers;
  // Set once, under workersMutex, so that StartWorker cannot miss it; Live and running copies read
  // it without the lock.
  std::atomic<bool> closed{false};
  ProgramRunner programs;

  // A call into a class whose side has ended.
  static std::shared_ptr<Impl> Live(const std::weak_ptr<Impl>& weak) {
    // The closed flag is tested as well because another call may still keep the object alive after
    // Shutdown. The returned pointer keeps it alive until the calling method body is done with it.
    auto self = weak.lock();
    if (!self || self->closed.load())
      throw AndroidJavaException("java.lang.IllegalStateException", "the simulated Java side has ended");
    return self;
  }

  // Empty when there is no cache folder; Record then keeps events in memory only.
  std::string EventsFile() const {
    std::string cache = Application::temporaryCachePath();
    return cache.empty() ? std::string() : cache + "/" + settings.eventsFile;
  }

  // The line is built before the arguments are moved into the event. The lock covers the file
  // append too, so lines in the file follow the order of the list. A file that cannot be written
  // costs a warning, not the event, which is already stored.
  void Record(std::string method, std::vector<std::string> args) {
    std::string line = method;
    for (const auto& a : args) line += "\t" + EscapeEventText(a);
    line += "\n";
    std::lock_guard lock(eventsMutex);
    events.push_back({std::move(method), std::move(args)});
    std::string path = EventsFile();
    if (path.empty()) return;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << line;
    if (!out) Debug::LogWarning("Java side: cannot append to the events file " + path);
  }

  void StartWorker(std::function<void()> job) {
    std::lock_guard lock(workersMutex);
    // Checked under the mutex that Shutdown holds while closing: a worker is either listed in time
    // to be joined or never started. A job that comes too late is dropped.
    if (closed.load()) return;
    workers.emplace_back(std::move(job));
  }

  void JoinWorkers() {
    // Threads are joined without the lock so that StartWorker is not blocked meanwhile. The loop
    // repeats until the list is found empty, which catches workers added during a join.
    for (;;) {
      std::vector<std::thread> running;
      {
        std::lock_guard lock(workersMutex);
        running.swap(workers);
      }
      if (running.empty()) return;
      for (auto& t : running)
        if (t.joinable()) t.join();
    }
  }

  // Closing comes first, so a running copy stops at its next chunk and no new worker starts.
  // Workers use this object through a plain pointer, so they must be joined before it can go.
  void Shutdown() {
    {
      std::lock_guard lock(workersMutex);
      closed.store(true);
    }
    JoinWorkers();
    programs.WaitAll();
    // Passing the definition's address leaves a class alone when someone else has since defined
    // another under the same name.
    for (const auto& c : classes) JavaRuntime::RemoveClass(c->name(), c.get());
    classes.clear();
    activity.reset();
    tools.reset();
  }

  // --- the activity -------------------------------------------------------

  void Init(const std::string& objectName) {
    Record("init", {objectName});
    JavaRuntime::SendMessage(objectName, "OnInitCallBack", std::to_string(settings.initResult));
  }

  void OpenUrl(const std::string& url) {
    // Recorded before any check, so addresses that are not opened show up in the events too.
    Record("OpenUrl", {url});
    if (!settings.openUrls) return;
    if (!IsWebAddress(url)) {
      Debug::LogWarning("Java side OpenUrl: only http and https addresses are opened");
      return;
    }
    std::vector<std::string> argv = settings.urlOpener;
    // The address is one element of the vector and no shell reads it, so characters such as "&"
    // need no quoting. The null callback means the opener's exit code is ignored.
    argv.push_back(url);
    std::string error;
    if (!programs.Start(argv, nullptr, &error)) Debug::LogError("Java side OpenUrl: " + error);
  }

  // --- the tools object -----------------------------------------------------

  void CopyAssets(const std::string& asset, const std::string& target, const std::string& objectName) {
    Record("CopyAssets", {asset, target, objectName});
    // "-1" is the progress value that stands for failure. The checks run on the calling thread;
    // only the copying itself goes to a worker.
    auto refuse = [&](const std::string& why) {
      Debug::LogError("Java side CopyAssets: " + why);
      JavaRuntime::SendMessage(objectName, "CopyFileProgress", "-1");
    };
    fs::path assetPath(asset);
    // The asset must be relative, even if an absolute path would lead into the packaged folder.
    // The target may be absolute, provided it resolves inside the persistent data folder.
    if (asset.empty() || !assetPath.is_relative()) return refuse("the asset must be a path inside the packaged folder");
    auto source = ResolveInside(Application::streamingAssetsPath(), assetPath);
    if (!source) return refuse("the asset " + asset + " lies outside the packaged folder");
    auto dest = ResolveInside(Application::persistentDataPath(), fs::path(target));
    if (!dest) return refuse("the target lies outside the persistent data folder");
    std::error_code ec;
    if (!fs::is_regular_file(*source, ec)) return refuse("no packaged file " + asset);
    // The paths and the name are captured by value because the call's arguments are gone when the
    // worker runs. The plain `this` holds because Shutdown joins the workers.
    StartWorker([this, src = *source, dst = *dest, objectName] { CopyFile(src, dst, objectName); });
  }

  // Writes to a neighbour file, "a.pak.copying" for "a.pak", and renames it at the end, so an
  // existing target stays whole until the copy is complete. The receiver gets rising values below
  // 1, then "1" after the rename, or "-1" on failure; after closing, nothing more is sent.
  void CopyFile(const fs::path& src, const fs::path& dst, const std::string& objectName) {
    fs::path part = dst;
    part += ".copying";
    auto fail = [&](const std::string& why) {
      std::error_code ec;
      fs::remove(part, ec);
      if (closed.load()) return;  // stopped: no more messages
      Debug::LogError("Java side CopyAssets: " + why);
      JavaRuntime::SendMessage(objectName, "CopyFileProgress", "-1");
    };
    std::error_code ec;
    std::uintmax_t total = fs::file_size(src, ec);
    if (ec) return fail("cannot read the packaged file");
    // The error is not tested here: if the folder is missing, opening the partial file fails
    // below.
    fs::create_directories(dst.parent_path(), ec);
    std::ifstream in(src, std::ios::binary);
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!in || !out) return fail("cannot open the files of the copy");

    std::vector<char> buffer(kCopyChunk);
    std::uintmax_t copied = 0;
    float lastSent = 0;
    // An empty file skips the loop, and 0 copied equals 0 total, so it still ends with "1".
    while (copied < total) {
      if (closed.load()) return fail("stopped");
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      std::streamsize got = in.gcount();
      if (got <= 0) break;
      out.write(buffer.data(), got);
      if (!out) return fail("cannot write the target file");
      copied += static_cast<std::uintmax_t>(got);
      float progress = static_cast<float>(static_cast<double>(copied) / static_cast<double>(total));
      // A 1 MiB file moves 0.0625 per 64 KiB chunk, so each chunk but the last sends a message, 15
      // in all. At 4 MiB a chunk adds 0.015625 and every fourth one sends. Full progress is held
      // back until the rename has worked.
      if (progress < 1.0f && progress - lastSent >= kProgressStep) {
        lastSent = progress;
        JavaRuntime::SendMessage(objectName, "CopyFileProgress", ProgressText(progress));
      }
    }
    // Closing flushes the stream's buffer, so a late write error shows up here. The count catches
    // a source that became shorter during the copy.
    out.close();
    if (!out || copied != total) return fail("the packaged file changed or could not be written");
    fs::rename(part, dst, ec);
    if (ec) return fail("cannot move the copy into place");
    if (!closed.load()) JavaRuntime::SendMessage(objectName, "CopyFileProgress", "1");
  }

  void Install(const std::string& path, const std::string& type) {
    Record("Install", {path, type});
    if (settings.installer.empty()) {
      Debug::Log("Java side Install: recorded; no installer program is set");
      return;
    }
    std::error_code ec;
    bool inside = ResolveInside(Application::temporaryCachePath(), fs::path(path)).has_value() ||
                  ResolveInside(Application::persistentDataPath(), fs::path(path)).has_value();
    // An absolute path is required because ResolveInside reads a relative one against its root,
    // while the file test and the installer would read it against the working directory.
    if (!inside || !fs::path(path).is_absolute() || !fs::is_regular_file(path, ec)) {
      Debug::LogError("Java side Install: the package must be a file inside the cache or persistent folder");
      return;
    }
    std::vector<std::string> argv;
    bool named = false;
    // Only whole elements are replaced: "--file={path}" passes through unchanged and does not
    // count as naming the path. "tool", "-t", "{type}" therefore becomes the tool, "-t", the type
    // and, added last, the path.
    for (const auto& a : settings.installer) {
      if (a == "{path}") {
        argv.push_back(path);
        named = true;
      } else if (a == "{type}") {
        argv.push_back(type);
      } else {
        argv.push_back(a);
      }
    }
    if (!named) argv.push_back(path);
    // Copied for the callback, which runs on the waiting thread after argv has gone out of scope.
    std::string program = argv.front();
    std::string error;
    if (!programs.Start(
            argv,
            [program](int code) {
              if (code == 0)
                Debug::Log("Java side Install: " + program + " ended");
              else
                Debug::LogError("Java side Install: " + program + " ended with code " + std::to_string(code));
            },
            &error))
      Debug::LogError("Java side Install: " + error);
  }

  // Needs packageName, toolsClass and externalStorageDirectory to be set, because they are
  // dereferenced here or in the lambdas. Methods are looked up by argument count, so the lambdas
  // index their arguments without checking the size.
  void DefineClasses() {
    std::weak_ptr<Impl> weak = weak_from_this();

    // These lambdas use only the object's own field, so file objects go on answering after the
    // side has ended.
    auto fileClass = std::make_shared<JavaClassDef>(kFileClass);
    fileClass->Constructor(1, [](JavaInstance& self, const JavaArgs& a) { self.SetField("path", a[0]); })
        .Method("getPath", 0, JavaType::String, [](JavaInstance& self, const JavaArgs&) { return self.GetField("path"); })
        .Method("getAbsolutePath", 0, JavaType::String, [](JavaInstance& self, const JavaArgs&) {
          // An object whose path was never set, or does not hold a string, answers with an empty
          // string.
          JavaValue path = self.GetField("path");
          const auto* text = std::get_if<std::string>(&path);
          return JavaValue{text ? fs::absolute(fs::path(*text)).generic_string() : std::string()};
        });
    std::shared_ptr<const JavaClassDef> file = fileClass;

    auto activityClass = std::make_shared<JavaClassDef>(settings.activityClass);
    activityClass
        ->Method("init", 1, JavaType::Void,
                 [weak](JavaInstance&, const JavaArgs& a) {
                   Live(weak)->Init(a[0]);
                   return JavaValue{};
                 })
        .Method("GetPackageName", 0, JavaType::String,
                [weak](JavaInstance&, const JavaArgs&) {
                  auto self = Live(weak);
                  self->Record("GetPackageName", {});
                  return JavaValue{*self->settings.packageName};
                })
        .Method("LogPlayerDataWithType", 1, JavaType::Void,
                [weak](JavaInstance&, const JavaArgs& a) {
                  Live(weak)->Record("LogPlayerDataWithType", {a[0]});
                  return JavaValue{};
                })
        .Method("OpenUrl", 1, JavaType::Void, [weak](JavaInstance&, const JavaArgs& a) {
          Live(weak)->OpenUrl(a[0]);
          return JavaValue{};
        });
    activity = JavaRuntime::NewInstance(activityClass);

    auto playerClass = std::make_shared<JavaClassDef>(settings.playerClass);
    // The field is a function run at each read, so a read after the side has ended throws instead
    // of returning a stale activity.
    playerClass->StaticField("currentActivity", JavaType::Object,
                             [weak] { return JavaValue{Live(weak)->activity}; });

    auto toolsClass = std::make_shared<JavaClassDef>(*settings.toolsClass);
    toolsClass->StaticMethod("GetIns", 0, JavaType::Object, [weak](const JavaArgs&) { return JavaValue{Live(weak)->tools}; })
        .StaticMethod("Install", 2, JavaType::Void,
                      [weak](const JavaArgs& a) {
                        Live(weak)->Install(a[0], a[1]);
                        return JavaValue{};
                      })
        .Method("CopyAssets", 3, JavaType::Void, [weak](JavaInstance&, const JavaArgs& a) {
          Live(weak)->CopyAssets(a[0], a[1], a[2]);
          return JavaValue{};
        });
    tools = JavaRuntime::NewInstance(toolsClass);

    auto environmentClass = std::make_shared<JavaClassDef>(kEnvironmentClass);
    environmentClass
        ->StaticMethod("getExternalStorageState", 0, JavaType::String,
                       [weak](const JavaArgs&) { return JavaValue{Live(weak)->settings.externalStorageState}; })
        .StaticMethod("getExternalStorageDirectory", 0, JavaType::Object, [weak, file](const JavaArgs&) {
          auto self = Live(weak);
          // Each call makes a fresh file object. NewInstance runs no constructor, so the path
          // field is set by hand.
          JavaRef dir = JavaRuntime::NewInstance(file);
          dir->SetField("path", *self->settings.externalStorageDirectory);
          return JavaValue{dir};
        });

    // Defined last, when `activity` and `tools` already exist, so a call from another thread
    // cannot find them null. The list is kept for Shutdown to remove the same definitions.
    classes = {file, activityClass, playerClass, toolsClass, environmentClass};
    for (const auto& c : classes) JavaRuntime::DefineClass(c);
  }
};

// Impl must already be owned by a shared_ptr when DefineClasses runs, or its weak pointers would
// be empty.
SimulatedJavaSide::SimulatedJavaSide(JavaSideSettings settings) : impl_(std::make_shared<Impl>()) {
  if (!settings.packageName) settings.packageName = Application::identifier();
  // Derived after the package name has been settled: "com.demo.app" gives
  // "com.demo.app.MainActivity".
  if (!settings.toolsClass) settings.toolsClass = *settings.packageName + ".MainActivity";
  if (!settings.externalStorageDirectory) {
    // Without a persistent data folder the storage folder becomes a relative name.
    std::string persistent = Application::persistentDataPath();
    settings.externalStorageDirectory = persistent.empty() ? std::string("ExternalStorage")
                                                           : persistent + "/ExternalStorage";
  }
  impl_->settings = std::move(settings);
  impl_->DefineClasses();
}

// Shutdown is called explicitly because a call in progress may still share ownership of Impl,
// whose own destruction would then come later.
SimulatedJavaSide::~SimulatedJavaSide() { impl_->Shutdown(); }

const JavaSideSettings& SimulatedJavaSide::settings() const { return impl_->settings; }

// Returns a copy made under the lock, so the caller can read it while further calls are recorded.
std::vector<JavaSideEvent> SimulatedJavaSide::Events() const {
  std::lock_guard lock(impl_->eventsMutex);
  return impl_->events;
}

// Argument lists come in call order; a call without arguments, such as GetPackageName, adds an
// empty list.
std::vector<std::vector<std::string>> SimulatedJavaSide::EventsOf(const std::string& method) const {
  std::vector<std::vector<std::string>> out;
  std::lock_guard lock(impl_->eventsMutex);
  for (const auto& e : impl_->events)
    if (e.method == method) out.push_back(e.args);
  return out;
}

std::string SimulatedJavaSide::EventsFilePath() const { return impl_->EventsFile(); }

// Waits for copies and programs without closing the side, which stays usable. Messages they sent
// may still be waiting for the next frame's delivery.
void SimulatedJavaSide::WaitIdle() {
  impl_->JoinWorkers();
  impl_->programs.WaitAll();
}

}  // namespace host
