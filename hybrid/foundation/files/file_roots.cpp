/*
 * Keeps an optional fixed root under a mutex and builds paths from it by plain concatenation.
 */
#include "hybrid/foundation/files/file_roots.h"

#include <mutex>

#include "host/platform/application.h"

namespace hybrid {

namespace {

struct State {
  std::mutex mutex;
  std::optional<std::string> root;
};

State& state() {
  static State* s = new State;  // never destroyed: usable during process exit
  return *s;
}

}  // namespace

void FileRoots::SetRoot(std::optional<std::string> root) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.root = std::move(root);
}

std::string FileRoots::Root() {
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.root) return *s.root;
  }
  // Reached only when no root is set, and after the lock is released, so the host call runs
  // outside it.
  return host::Application::dataPath() + "/../";
}

std::string FileRoots::Resolve(std::string_view strPath, bool bRelativeRoot) {
  if (!bRelativeRoot) return std::string(strPath);
  // Root "/a/" with "b.txt" gives "/a/b.txt"; root "/a" gives "/ab.txt".
  return Root() + std::string(strPath);
}

}  // namespace hybrid
