/*
 * Reads the state and path of Android's external storage through short-lived Java proxies, and
 * registers both functions with AppPath as its storage bridge.
 */
#include "hybrid/channel/sdk/obb_storage_java.h"

#include "host/platform/java/android_java_object.h"
#include "hybrid/update/paths/app_path.h"

namespace hybrid {

namespace {
constexpr const char* kEnvironmentClass = "android.os.Environment";
}  // namespace

std::string JavaExternalStorageState() {
  host::AndroidJavaClass environment(kEnvironmentClass);
  return environment.CallStatic<std::string>("getExternalStorageState");
}

std::string JavaExternalStorageDirectoryPath() {
  // The class proxy is made anew for each call, so no Java reference is held between calls.
  host::AndroidJavaClass environment(kEnvironmentClass);
  host::AndroidJavaObject directory = environment.CallStatic<host::AndroidJavaObject>("getExternalStorageDirectory");
  // `directory` is released when this returns or when getPath's error leaves.
  return directory.Call<std::string>("getPath");
}

void InstallObbStorageJavaBridge() {
  // Only the function addresses are handed over, neither function is called here.
  AppPath::SetObbStorageBridge({&JavaExternalStorageState, &JavaExternalStorageDirectoryPath});
}

}  // namespace hybrid
