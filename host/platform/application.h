// The application environment: where the application's folders are, which
// platform it runs as, and what it knows about the device.
//
// A process-wide static class. The player fills it once at start-up with
// Configure (from its settings file and command line, see app_settings.h);
// tests configure their own small deployments in temporary folders and call
// ResetForTests to return to the defaults. Every getter may be called from
// any thread; setters are meant for the main thread but are safe anywhere.
//
// Folder texts are absolute, use "/" as separator and never end with "/".
// The target frame rate belongs to the frame loop, not to this class.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

struct AppSettings;

// The platform the layer believes it runs on. The desktop build reports the
// platform chosen in its settings (the Windows desktop player by default).
enum class RuntimePlatform {
  WindowsPlayer,
  WindowsEditor,
  Android,
  IPhonePlayer,
  LinuxPlayer,
  LinuxEditor,
  OSXPlayer,
  OSXEditor,
};

// The enumerator's name ("WindowsPlayer", ...).
const char* RuntimePlatformName(RuntimePlatform platform);
// Exact, case-sensitive name; nullopt for anything else.
std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name);

// The device language. Order and names are fixed: tables name these values.
enum class SystemLanguage {
  Afrikaans,
  Arabic,
  Basque,
  Belarusian,
  Bulgarian,
  Catalan,
  Chinese,
  Czech,
  Danish,
  Dutch,
  English,
  Estonian,
  Faroese,
  Finnish,
  French,
  German,
  Greek,
  Hebrew,
  Hungarian,
  Icelandic,
  Indonesian,
  Italian,
  Japanese,
  Korean,
  Latvian,
  Lithuanian,
  Norwegian,
  Polish,
  Portuguese,
  Romanian,
  Russian,
  SerboCroatian,
  Slovak,
  Slovenian,
  Spanish,
  Swedish,
  Thai,
  Turkish,
  Ukrainian,
  Vietnamese,
  ChineseSimplified,
  ChineseTraditional,
  Unknown,
};

// The enumerator's name ("English", "ChineseSimplified", ...).
const char* SystemLanguageName(SystemLanguage language);
// Exact, case-sensitive name (the historical spelling "Hugarian" is accepted
// for Hungarian); nullopt for anything else.
std::optional<SystemLanguage> ParseSystemLanguage(std::string_view name);
// The language of a POSIX locale text such as "de_DE.UTF-8", "zh_TW" or
// "pt-BR". Chinese resolves to Simplified or Traditional by region or script;
// "C", "POSIX", empty and unknown codes give Unknown.
SystemLanguage SystemLanguageFromLocale(std::string_view locale);
// The desktop's language from the environment (LC_ALL, LC_MESSAGES, LANG:
// the first one set and not empty).
SystemLanguage SystemLanguageFromEnvironment();

enum class NetworkReachability {
  NotReachable,
  ReachableViaCarrierDataNetwork,
  ReachableViaLocalAreaNetwork,
};

const char* NetworkReachabilityName(NetworkReachability reachability);
std::optional<NetworkReachability> ParseNetworkReachability(std::string_view name);

// Special values of the screen sleep time-out (any other value is seconds).
struct SleepTimeout {
  static constexpr int NeverSleep = -1;
  static constexpr int SystemSetting = -2;
};

class Application {
 public:
  Application() = delete;

  // Applies the settings: unset values keep their defaults. The data folder
  // defaults to "data" below the working directory; the other three default
  // to siblings of the data folder ("packaged", "persistent", "cache").
  // Relative folders are taken from the working directory. The persistent and
  // cache folders are created when missing. Throws std::runtime_error (and
  // changes nothing) when a folder cannot be created or a value is invalid.
  static void Configure(const AppSettings& settings);
  // Back to the unconfigured defaults: empty folders, WindowsPlayer, the
  // environment's language, local-area reachability, no quit request.
  static void ResetForTests();

  // The four base folders; empty until configured.
  static std::string dataPath();
  static std::string streamingAssetsPath();
  static std::string persistentDataPath();
  static std::string temporaryCachePath();

  static RuntimePlatform platform();
  static void SetPlatform(RuntimePlatform platform);
  // WindowsEditor, LinuxEditor or OSXEditor.
  static bool isEditor();
  // Android or IPhonePlayer.
  static bool isMobilePlatform();

  static std::string deviceModel();
  static std::string operatingSystem();

  // Screen size in pixels (the window presenter updates it).
  static int screenWidth();
  static int screenHeight();
  static void SetScreenSize(int width, int height);

  static SystemLanguage systemLanguage();
  static void SetSystemLanguage(SystemLanguage language);

  static bool isDebugBuild();

  // The application's package identifier and its version text.
  static std::string identifier();
  static std::string version();

  static NetworkReachability internetReachability();
  static void SetInternetReachability(NetworkReachability reachability);

  // Seconds of inactivity before the screen sleeps, or a SleepTimeout value.
  static int sleepTimeout();
  static void SetSleepTimeout(int value);

  // Asks the player to end after the current frame; the frame loop polls
  // quitRequested(). Later requests keep the first exit code.
  static void Quit(int exitCode = 0);
  static bool quitRequested();
  static int exitCode();
};

}  // namespace host
