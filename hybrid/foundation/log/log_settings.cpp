#include "hybrid/foundation/log/log_settings.h"

#include <mutex>

#include "host/platform/application.h"

namespace hybrid {

namespace {

struct State {
  std::mutex mutex;
  std::optional<std::string> root;
};

// Never destroyed: the log writer may still ask while statics are torn down
// at process exit.
State& state() {
  static State* s = new State;
  return *s;
}

}  // namespace

void LogSettings::SetLogRoot(std::optional<std::string> root) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.root = std::move(root);
}

std::string LogSettings::LogRoot() {
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.root) return *s.root;
  }
  std::string cache = host::Application::temporaryCachePath();
  return cache.empty() ? std::string("./") : cache + "/";
}

std::string LogSettings::LogPath() { return LogRoot() + "/Log/"; }
std::string LogSettings::GMToolLogPath() { return LogRoot() + "/Log_GMTool/"; }

bool LogSettings::IsDevelopmentBuild() { return host::Application::isDebugBuild(); }

}  // namespace hybrid
