// BaseChannel_HybridPre: the base of the platform channel component. It
// fetches and parses the server version and notice files before the game
// chooses a server or decides on updates, holds what they say
// (ChannelVersionData), and declares the operations a platform channel
// implements (the SDK start, directories, package name, start-up events).
//
// The version check, AppCheckVersion (a routine, started by the
// version-check state):
//   1. URL.txt in AppPath::ConfigPath(), when present, replaces the core's
//      base addresses (url_txt.h).
//   2. With an empty UPDATEINIURL the servers of the common configuration
//      are taken, the callback gets null and the check ends.
//   3. Otherwise the version slots are cleared and DownLoadVerFile runs
//      (private Update.ini, then the public copy when the channel names one
//      and the server rule allows it; the callback is called here), then
//      DownLoadNotice (private and public Notice.ini; no callback), so
//      notices may arrive after the callback.
// Each fetch gives up after kRequestTimeoutSeconds of engine real time
// (host::Time::realtimeSinceStartup, which follows the manual clock in
// tests). A private Update.ini that fails or times out falls back to the
// common configuration's servers; the callback then gets the request's
// error text ("" after a time-out, as the request never finished). A public
// copy that fails is logged and ignored. Bodies are decoded as UTF-16
// little-endian (invalid units become U+FFFD; a leading byte-order mark is
// dropped); a body that is not such text is reported with a warning
// (VersionFileEncodingProblem), as are unknown sections, lines before the
// first section and a second record of a single-record kind. The callback
// is called exactly once per check, also when the multilingual update file
// record is missing (its check failure is logged, the common
// configuration's servers are taken as after a failed fetch, and the
// failure's text is handed to the callback).
//
// The private files are asked for at the language record's path (or
// "Update.ini" / "Notice.ini" without one), always followed by
// "?nocache=" and the escaped local date and time ("&nocache=" after a
// query of the record's own), so a caching server never answers a
// language's file from its cache.
//
// Start-up events ("UPDATEINI_BEGIN", "UPDATEINI_SUC", "UPDATEINI_ERROR")
// go to LogPlayerDataWithType, which the platform channel forwards to its
// SDK. The application core and the update manager are reached through
// channel_links.h; the channel links itself for the common configuration
// (ConfigChannelLink) in Awake, so a derived class that overrides Awake calls
// this one first.
//
// Inst() is the channel component found in the loaded scenes (never made).
// Routines capture the component: they end quietly when it is destroyed.
// Main thread.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/component.h"
#include "host/routine/routine.h"
#include "hybrid/channel/config/config_channel.h"
#include "hybrid/channel/version/channel_links.h"
#include "hybrid/channel/version/channel_version_data.h"
#include "hybrid/foundation/singletons/inst_accessors.h"
#include "hybrid/tables/strings/multilingual_records.h"

namespace hybrid {

// The completion callback of the version check: null on success, otherwise
// the error text (which may be empty).
using OnComFunc = std::function<void(const std::optional<std::string>& error)>;
// Called by the platform channel when its SDK is ready (null on success).
using OnInitSDK = std::function<void(const std::any& result)>;

class BaseChannel_HybridPre : public host::Component,
                              public ChannelVersionData,
                              public IConfigChannel,
                              public FoundComponentInst<BaseChannel_HybridPre> {
  HOST_TYPE(BaseChannel_HybridPre, host::Component)

 public:
  static constexpr double kRequestTimeoutSeconds = 10.0;
  static constexpr std::string_view kDefaultAppId = "5c1e7b2d9a4f48e6a0d3b7c9e2f1a864";

  // How the last fetch of a file ended (for tools and diagnostics).
  enum class EM_FetchResult { NotRun, Running, Succeeded, Failed, TimedOut, Skipped };

  BaseChannel_HybridPre() = default;
  BaseChannel_HybridPre(const BaseChannel_HybridPre&) = delete;
  BaseChannel_HybridPre& operator=(const BaseChannel_HybridPre&) = delete;

  void Awake() override;
  void OnDestroy() override;

  // ---- What a channel implements or overrides ------------------------------
  // Starts the platform SDK.
  virtual bool Init() = 0;
  // The channel's platform number.
  virtual std::int32_t GetPlatfrom() = 0;
  // The packaged configuration directory.
  std::string GetConfigDir() override = 0;
  // The folder of the private server files below the update address,
  // ending with "/".
  virtual std::string GetUpdateDir() = 0;
  // Address (host and path, no scheme) of the public Update.ini / Notice.ini;
  // empty means none.
  virtual std::string GetCGServerDir() { return {}; }
  virtual std::string GetCGNoticeDir() { return {}; }
  // The host's application identifier.
  virtual std::string GetPackageName();
  // A named start-up event for the SDK; the base writes the debug log
  // "EventName:" + name.
  virtual void LogPlayerDataWithType(const std::string& name);
  virtual void GameQuit() {}
  virtual void OnUseAgreementOK();
  virtual void NoShowUseAgreement();
  // Hooks with empty bodies.
  virtual void DebugAddLocalServer() {}
  virtual void InitThinkingData() {}
  virtual void InitFireBase() {}

  // ---- The version check ----------------------------------------------------
  host::Routine AppCheckVersion(OnComFunc _dgCheckOver);
  host::Routine DownLoadVerFile(OnComFunc _dgCheckOver);
  host::Routine DownLoadNotice();

  // Starts the download of the announced package into AppPath::APKPath()
  // plus the file-name part of its URL through the update manager. False
  // (with an error log) when no package is announced, no update manager is
  // linked, or the URL names no usable file.
  bool TryToDownLoadApp(std::function<void(float, const std::any&)> progress,
                        std::function<void(const std::string&, const std::optional<std::string>&, const std::any&)>
                            completed,
                        std::function<void(const std::any&)> onError);
  // Deletes AppPath::APKPath() with its content when it exists.
  static void ClearAPKVersion();
  // Creates AppPath::APKPath() when it is missing.
  static void PreAPKVersion();

  // ---- IConfigChannel ----------------------------------------------------------
  ServerDataList EnumServerData() override { return m_mapServerData.Entries(); }
  bool IsLoadTranslator() override { return m_bIsLoadTranslator; }
  // The translation in the common configuration's current language; "" for
  // an unknown id.
  std::string GetLanguageTranslator(std::int32_t id) override;

  // The fetch outcomes of the last check.
  EM_FetchResult UpdateIniResult() const { return m_emUpdateIniResult; }
  EM_FetchResult NoticeIniResult() const { return m_emNoticeIniResult; }

  std::vector<OnInitSDK> m_dgOnInitSdkComplete;
  std::string ta_appId = std::string(kDefaultAppId);
  // The analytics receiver; the deployment setting "taServerUrl" when given.
  std::string ta_serverUrl;
  bool m_InitThinkingData = false;
  bool m_InitFirebase = false;
  // Error text of the public request under way; null while none.
  std::optional<std::string> error;

 private:
  // The record of the current language; a missing one is a CheckError.
  static const ST_MultilingualUpdateFile& UpdateFileRecord();
  // The common configuration's servers, the debug hook, and a save without
  // copying servers.
  void TakeConfiguredServers();

  EM_FetchResult m_emUpdateIniResult = EM_FetchResult::NotRun;
  EM_FetchResult m_emNoticeIniResult = EM_FetchResult::NotRun;
};

// A version file body as text: UTF-16 little-endian, invalid units replaced,
// a leading byte-order mark dropped.
std::string DecodeVersionFileText(const std::vector<std::uint8_t>& body);

// Why a version file body is not the UTF-16 little-endian text it must be
// (empty, UTF-8 or UTF-16 big-endian text, an odd number of bytes, a lone
// surrogate), or nullopt when it is. The fetches log the reason as a warning
// and read the text on as the grammar says.
std::optional<std::string> VersionFileEncodingProblem(const std::vector<std::uint8_t>& body);

}  // namespace hybrid
