/*
 * Maps the host's platform report onto the small set that the path builders switch on.
 */
#include "hybrid/update/paths/path_platform.h"

namespace hybrid {

PathPlatform ToPathPlatform(host::RuntimePlatform platform) {
  switch (platform) {
    case host::RuntimePlatform::Android:
      return PathPlatform::Android;
    case host::RuntimePlatform::IPhonePlayer:
      return PathPlatform::IOS;
    case host::RuntimePlatform::WindowsEditor:
      return PathPlatform::WindowsEditor;
    // The default keeps the mapping total, whatever value the host reports.
    default:
      return PathPlatform::WindowsPlayer;
  }
}

PathPlatform CurrentPathPlatform() { return ToPathPlatform(host::Application::platform()); }

}  // namespace hybrid
