// The four platforms the application paths tell apart: Android, iOS, the
// Windows desktop player and the Windows editor. Every other platform the
// host may report (the Linux and macOS players and editors) takes the
// Windows desktop player's folders, so the desktop build behaves like the
// shipped desktop player. Any thread.
#pragma once

#include "host/platform/application.h"

namespace hybrid {

enum class PathPlatform {
  Android,
  IOS,
  WindowsPlayer,
  WindowsEditor,
};

PathPlatform ToPathPlatform(host::RuntimePlatform platform);
// The host's current platform (host::Application::platform()).
PathPlatform CurrentPathPlatform();

}  // namespace hybrid
