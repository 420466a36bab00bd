// Calls on the running Android activity: the static field "currentActivity"
// of the host's Java player class.
//
// The player class is the deployment setting "javaPlayerClass"
// (DeploymentSettings), the host runtime's own player class without one: the
// name belongs to the Java code the deployment ships with the host.
//
// Every call makes a proxy of the player class, reads "currentActivity",
// calls the named method with string arguments and releases the activity
// proxy and the class proxy in every case; an error raised by the Java side
// reaches the caller after the release. Before it calls, each writes two
// debug log lines naming the method (never the arguments: what is handed to
// the Java side stays out of the logs). A missing class or method behaves as
// the Java bridge does (an error log line and an empty result).
// Main thread (any thread is safe, the channel calls from the main thread).
#pragma once

#include <string>
#include <string_view>

#include "host/platform/java/android_java_object.h"
#include "host/platform/java/java_side_settings.h"
#include "hybrid/foundation/log/tcfc.h"

namespace hybrid::SdkActivity {

// Key of the player class in the deployment settings, and its default.
inline constexpr std::string_view kPlayerClassSetting = "javaPlayerClass";
inline constexpr std::string_view kDefaultPlayerClass = host::JavaSideSettings::kDefaultPlayerClass;

// The player class the calls go to (the setting, or the default when it is
// missing, empty or not a text).
std::string PlayerClass();

// The two debug lines written before a call.
void LogCall(std::string_view playerClass, std::string_view method);

// The activity proxy of `playerClass` (null when the class or field is
// missing, with the bridge's error line).
host::AndroidJavaObject CurrentActivity(host::AndroidJavaClass& playerClass);

// callSdkApi: a method without result.
template <host::detail::JavaStringArg... A>
void Call(std::string_view playerClass, std::string_view method, const A&... args) {
  LogCall(playerClass, method);
  host::AndroidJavaClass jc(playerClass);
  host::AndroidJavaObject jo = CurrentActivity(jc);
  jo.Call(method, args...);
  // jo, then jc, are released here or while an error leaves.
}

// callSdkApi_s: a method with a string result.
template <host::detail::JavaStringArg... A>
std::string Call_s(std::string_view playerClass, std::string_view method, const A&... args) {
  LogCall(playerClass, method);
  host::AndroidJavaClass jc(playerClass);
  host::AndroidJavaObject jo = CurrentActivity(jc);
  return jo.Call<std::string>(method, args...);
}

}  // namespace hybrid::SdkActivity
