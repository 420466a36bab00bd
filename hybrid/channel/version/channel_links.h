// What the server version check asks of the parts built around it, and the
// links through which those parts connect themselves.
//
// IChannelAppCore is the application core: the installed application
// version (APPVERSION) and the three base addresses that URL.txt may
// replace (NOTICEURL, _VERCONFIGURL_, UPDATEINIURL; host and path without a
// scheme). The core connects itself with ChannelAppCoreLink::Set when it is
// created. Without a core APPVERSION is null and the addresses are empty, so
// a version check ends at once with the stored servers.
//
// IChannelUpdateManager is the update manager: the local resource version
// (which resource-restricted sections are compared with) and the start of
// the resumable application-package download. It connects itself with
// ChannelUpdateManagerLink::Set. Without a manager the local resource version
// is "0.0.0" and no package download can start.
//
// The links hand a function that answers the live part (or null while there
// is none), so a link never outlives what it points to. The channel's own
// hooks towards the platform SDK (start-up events, package name) are the
// virtual operations of BaseChannel_HybridPre. Main thread.
#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>

namespace hybrid {

class IChannelAppCore {
 public:
  virtual ~IChannelAppCore() = default;

  // The installed application version; null when there is none.
  virtual std::optional<std::string> APPVERSION() const = 0;
  virtual std::string NOTICEURL() const = 0;
  virtual std::string VERCONFIGURL() const = 0;
  virtual std::string UPDATEINIURL() const = 0;
  virtual void SetNOTICEURL(std::string value) = 0;
  virtual void SetVERCONFIGURL(std::string value) = 0;
  virtual void SetUPDATEINIURL(std::string value) = 0;

 protected:
  IChannelAppCore() = default;
  IChannelAppCore(const IChannelAppCore&) = default;
  IChannelAppCore& operator=(const IChannelAppCore&) = default;
};

// The three callbacks of an application-package download.
struct AppDownloadCallbacks {
  // Progress 0..1 and the caller's value (OnDownload_ProgressEx).
  std::function<void(float progress, const std::any& param)> progress;
  // The download ended: address, error text (null on success) and the
  // caller's value (OnSingleDownload_WriteCompleted).
  std::function<void(const std::string& url, const std::optional<std::string>& error, const std::any& param)>
      completed;
  // The resumable download unit stopped retrying for now; the receiver may
  // call its Repeat() to go on (OnDownload_Error).
  std::function<void(const std::any& unit)> error;
};

class IChannelUpdateManager {
 public:
  virtual ~IChannelUpdateManager() = default;

  // The local resource version ("0.0.0" when there is none).
  virtual std::string LocalResVersion() const = 0;
  // Queues the resumable download of szRemotePath into szLocalPath.
  virtual void StartUpdateApp(const std::string& szRemotePath, const std::string& szLocalPath,
                              AppDownloadCallbacks callbacks) = 0;

 protected:
  IChannelUpdateManager() = default;
  IChannelUpdateManager(const IChannelUpdateManager&) = default;
  IChannelUpdateManager& operator=(const IChannelUpdateManager&) = default;
};

class ChannelAppCoreLink {
 public:
  ChannelAppCoreLink() = delete;
  using Resolver = std::function<IChannelAppCore*()>;
  // Connects the core; an empty function disconnects it.
  static void Set(Resolver resolver);
  // The live core, or null.
  static IChannelAppCore* Get();
};

class ChannelUpdateManagerLink {
 public:
  ChannelUpdateManagerLink() = delete;
  using Resolver = std::function<IChannelUpdateManager*()>;
  static void Set(Resolver resolver);
  static IChannelUpdateManager* Get();
};

}  // namespace hybrid
