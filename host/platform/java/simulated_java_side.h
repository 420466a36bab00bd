// The desktop build's Java side: the classes the layer's channel, tools and
// path code call, answering the contract a device's Java side answers.
//
// While a SimulatedJavaSide lives, these Java classes are defined in the
// JavaRuntime (the folders are the host::Application folders at the moment
// of each call):
//
//   <playerClass> (settings)          static field "currentActivity": the
//                                     activity
//   the activity, class <activityClass> (settings):
//     "init"(objectName)              sends "OnInitCallBack" with the decimal
//                                     text of initResult to objectName
//     "GetPackageName"() -> String    the package name
//     "LogPlayerDataWithType"(name)   recorded
//     "OpenUrl"(address)              recorded; handed to the URL opener only
//                                     when "openUrls" allows it and the
//                                     address is http:// or https://
//   <toolsClass> (settings), the tools class:
//     static "GetIns"() -> Object     the tools object
//     "CopyAssets"(asset, target, objectName)
//                                     copies the packaged file `asset` to
//                                     `target` on a worker thread, sending
//                                     "CopyFileProgress" to objectName with
//                                     the progress as decimal text ("0.25")
//                                     as it goes and "1" once the file is in
//                                     place; "-1" when the copy is refused or
//                                     fails (with an error log line). `asset`
//                                     is a relative path inside the packaged
//                                     folder; `target` (absolute, or relative
//                                     to the persistent folder) must lie
//                                     inside the persistent folder. The file
//                                     is written beside the target and moved
//                                     into place when complete.
//     static "Install"(path, type)    recorded; handed to the installer
//                                     program when the settings name one and
//                                     `path` is a regular file inside the
//                                     temporary cache or persistent folder
//   "android.os.Environment":
//     static "getExternalStorageState"() -> String
//     static "getExternalStorageDirectory"() -> Object (a java.io.File)
//   "java.io.File": constructor (path), "getPath"() and
//     "getAbsolutePath"() -> String
//
// Every call of the contract (init, GetPackageName, LogPlayerDataWithType,
// OpenUrl, CopyAssets, Install) is recorded in order: in memory (Events())
// and as one line appended to the events file in the temporary cache folder
// (EventsFilePath()): the method name and each argument, separated by tabs,
// UTF-8, "\n" at the end; a backslash, tab, carriage return or line feed in
// an argument is written as "\\", "\t", "\r", "\n". Without a cache folder
// the events stay in memory only.
//
// Anything else asked of these classes behaves as in Java (an error log line
// and an empty result, see android_java_object.h). Calls may come from any
// thread. Destroying the side stops running copies (their partial files are
// removed, no further messages), waits for its threads and started
// programs, and removes its classes; proxies still held then get
// "java.lang.IllegalStateException" errors.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/platform/java/java_side_settings.h"

namespace host {

struct JavaSideEvent {
  std::string method;
  std::vector<std::string> args;
  bool operator==(const JavaSideEvent&) const = default;
};

class SimulatedJavaSide {
 public:
  // The content type the layer passes with "Install".
  static constexpr const char* kPackageType = "application/vnd.android.package-archive";

  explicit SimulatedJavaSide(JavaSideSettings settings = {});
  ~SimulatedJavaSide();
  SimulatedJavaSide(const SimulatedJavaSide&) = delete;
  SimulatedJavaSide& operator=(const SimulatedJavaSide&) = delete;

  // The settings with their defaults filled in (package name, tools class,
  // external storage folder).
  const JavaSideSettings& settings() const;

  // The recorded calls, in order.
  std::vector<JavaSideEvent> Events() const;
  // The recorded calls of one method, as their argument lists.
  std::vector<std::vector<std::string>> EventsOf(const std::string& method) const;
  // Where the events are appended; empty while no cache folder is set.
  std::string EventsFilePath() const;

  // Waits until no copy is running and every started program has ended.
  void WaitIdle();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace host
