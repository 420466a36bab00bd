// NativeToolsSplit: the Java tools object of the application, which copies
// the packaged resource archive out of the package ("CopyAssets", used by the
// update manager) and installs downloaded application packages ("Install").
//
// The tools class is named by g_PackageName: "com.tarvolin.skarnet.MainActivity"
// until the channel starts, then the SDK's package name followed by
// ".MainActivity". Its class proxy (jc) is made once and kept; the tools
// object (jo) is looked up again, through the class's static "GetIns", on
// every GetJO() and Install() call. A class that cannot be found leaves no
// proxy behind, so a later call looks again. A missing tools object is a
// check failure (CheckError). Main thread.
#pragma once

#include <string>

#include "host/platform/java/android_java_object.h"

namespace hybrid {

class NativeToolsSplit {
 public:
  NativeToolsSplit() = delete;

  static constexpr const char* kDefaultPackageName = "com.tarvolin.skarnet.MainActivity";
  static constexpr const char* kPackageArchiveType = "application/vnd.android.package-archive";

  // The tools class name.
  static std::string g_PackageName;

  // The tools object, looked up now (file log line with g_PackageName). The
  // reference stays valid until the next GetJO or Install call.
  static host::AndroidJavaObject& GetJO();

  // Hands the package file at `path` to the platform installer: the tools
  // class's static "Install"(path, "application/vnd.android.package-archive"),
  // after looking up the tools object (its own file log line). Java errors
  // reach the caller.
  static void Install(const std::string& path);

  // The class proxy (null until first used) and the last tools object.
  static host::AndroidJavaClass* jc();
  static host::AndroidJavaObject& jo();

  // Releases both proxies and restores the initial class name. Tests only.
  static void ResetForTests();

 private:
  static host::AndroidJavaObject& LookUp(const std::string& logLine);
};

}  // namespace hybrid
