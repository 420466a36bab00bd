/*
 * Keeps the process-wide application environment in one State behind one mutex, and maps the enums
 * to and from their names. Configure works out and creates the folders before it takes the lock,
 * then stores the given settings in one go and passes two limits on to the image codec and the
 * download buffer. Getters copy a value out under the lock, so callers hold no reference into
 * State, but two getter calls in a row may straddle a change. Until Configure runs the folders are
 * empty, while the other fields already have usable defaults.
 */
#include "host/platform/application.h"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "host/assets/image_codec.h"
#include "host/net/download_handler.h"
#include "host/platform/app_settings.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// Indexed by the enum's numeric value, so the order must match RuntimePlatform.
constexpr std::array<const char*, 8> kPlatformNames = {
    "WindowsPlayer", "WindowsEditor", "Android", "IPhonePlayer", "LinuxPlayer", "LinuxEditor", "OSXPlayer", "OSXEditor",
};

constexpr std::array<const char*, 43> kLanguageNames = {
    "Afrikaans",  "Arabic",    "Basque",     "Belarusian", "Bulgarian",     "Catalan",       "Chinese",
    "Czech",      "Danish",    "Dutch",      "English",    "Estonian",      "Faroese",       "Finnish",
    "French",     "German",    "Greek",      "Hebrew",     "Hungarian",     "Icelandic",     "Indonesian",
    "Italian",    "Japanese",  "Korean",     "Latvian",    "Lithuanian",    "Norwegian",     "Polish",
    "Portuguese", "Romanian",  "Russian",    "SerboCroatian", "Slovak",     "Slovenian",     "Spanish",
    "Swedish",    "Thai",      "Turkish",    "Ukrainian",  "Vietnamese",    "ChineseSimplified", "ChineseTraditional",
    "Unknown",
};
// Unknown is the last enumerator, so a language inserted before it without a name in the table
// stops the build. The order of the names is not checked.
static_assert(kLanguageNames.size() == static_cast<size_t>(SystemLanguage::Unknown) + 1);

constexpr std::array<const char*, 3> kReachabilityNames = {
    "NotReachable", "ReachableViaCarrierDataNetwork", "ReachableViaLocalAreaNetwork",
};

// The position found is cast to the enum, which works only for enums numbered from 0 without gaps
// and tables in the same order.
template <class Enum, size_t N>
std::optional<Enum> FindName(const std::array<const char*, N>& names, std::string_view name) {
  for (size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<Enum>(i);
  return std::nullopt;
}

// Joins the system name, release and machine type reported by uname with spaces.
std::string DefaultOperatingSystem() {
  utsname u{};
  if (uname(&u) != 0) return "Unknown";
  return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

// Follows the build's NDEBUG setting; developmentBuild overrides it in Configure.
bool DefaultDebugBuild() {
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}

// The initialisers are the defaults. ResetForTests assigns a fresh State, which runs them again,
// so a language variable changed in the meantime is picked up then.
struct State {
  std::string dataPath, streamingAssetsPath, persistentDataPath, temporaryCachePath;
  RuntimePlatform platform = RuntimePlatform::WindowsPlayer;
  std::string deviceModel = "PC";
  std::string operatingSystem = DefaultOperatingSystem();
  int screenWidth = 1280;
  int screenHeight = 720;
  SystemLanguage language = SystemLanguageFromEnvironment();
  bool debugBuild = DefaultDebugBuild();
  std::string identifier = "com.hybrid.player";
  std::string version = "1.0.0";
  NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
  int sleepTimeout = SleepTimeout::SystemSetting;
  bool quitRequested = false;
  int exitCode = 0;
};

// Guards the object returned by state(). It is not recursive, so code that holds it must not call
// an Application getter or setter.
std::mutex g_mutex;

// Creation on first use is thread-safe by the language's rules for local statics; the returned
// reference may be used only while g_mutex is held.
State& state() {
  // Never destroyed: other threads and exit handlers may still ask.
  static State* s = new State;
  return *s;
}

// Absolute, normalised, "/"-separated, without a trailing "/".
std::string NormaliseFolder(const fs::path& p) {
  // Normalising keeps a trailing slash, which the loop then removes; the size test preserves the
  // root "/". With working directory "/srv", "data/../x/" becomes "/srv/x".
  std::string out = fs::absolute(p).lexically_normal().generic_string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Creates missing parents too and accepts a folder that already exists. The separate is_directory
// test refuses a path that turns out to be something else.
void EnsureFolder(const std::string& path, const char* what) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec || !fs::is_directory(path, ec))
    throw std::runtime_error(std::string("cannot create the ") + what + " folder \"" + path + "\"" +
                             (ec ? ": " + ec.message() : std::string()));
}

}  // namespace

// The cast turns a negative value into a huge index, so one comparison keeps every out-of-range
// value away from the array.
const char* RuntimePlatformName(RuntimePlatform platform) {
  auto i = static_cast<size_t>(platform);
  return i < kPlatformNames.size() ? kPlatformNames[i] : "WindowsPlayer";
}

std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name) {
  return FindName<RuntimePlatform>(kPlatformNames, name);
}

const char* SystemLanguageName(SystemLanguage language) {
  auto i = static_cast<size_t>(language);
  return i < kLanguageNames.size() ? kLanguageNames[i] : "Unknown";
}

std::optional<SystemLanguage> ParseSystemLanguage(std::string_view name) {
  // Works one way only: SystemLanguageName returns "Hungarian" for the result.
  if (name == "Hugarian") return SystemLanguage::Hungarian;
  return FindName<SystemLanguage>(kLanguageNames, name);
}

SystemLanguage SystemLanguageFromLocale(std::string_view locale) {
  // "ll[_RR][.codeset][@modifier]" or "ll-Script-RR": split off the language
  // code, keep the rest for Chinese.
  auto stop = locale.find_first_of(".@");
  std::string_view head = locale.substr(0, stop);
  // Only the first separator splits, so "zh-Hant-TW" gives the code "zh" and the rest "HANT-TW"
  // once the case is folded below.
  auto sep = head.find_first_of("_-");
  std::string code(head.substr(0, sep));
  std::string rest(sep == std::string_view::npos ? std::string_view() : head.substr(sep + 1));
  // The unsigned char parameter matters: tolower and toupper are undefined for negative values
  // other than EOF.
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::tolower(c); });
  std::transform(rest.begin(), rest.end(), rest.begin(), [](unsigned char c) { return std::toupper(c); });

  using L = SystemLanguage;
  if (code == "zh") {
    if (rest.empty()) return L::Chinese;
    // The script is searched for because a region may follow it, as in "HANT-HK"; a region alone
    // must match whole. Whatever else follows "zh", such as "CN", counts as Simplified.
    if (rest.find("HANT") != std::string::npos || rest == "TW" || rest == "HK" || rest == "MO")
      return L::ChineseTraditional;
    return L::ChineseSimplified;
  }
  struct Entry {
    const char* code;
    SystemLanguage language;
  };
  // Several codes may share a language: "iw" and "in" are older codes for Hebrew and Indonesian,
  // and "nb" and "nn" are the two written forms of Norwegian.
  static constexpr Entry kCodes[] = {
      {"af", L::Afrikaans},  {"ar", L::Arabic},     {"eu", L::Basque},        {"be", L::Belarusian},
      {"bg", L::Bulgarian},  {"ca", L::Catalan},    {"cs", L::Czech},         {"da", L::Danish},
      {"nl", L::Dutch},      {"en", L::English},    {"et", L::Estonian},      {"fo", L::Faroese},
      {"fi", L::Finnish},    {"fr", L::French},     {"de", L::German},        {"el", L::Greek},
      {"he", L::Hebrew},     {"iw", L::Hebrew},     {"hu", L::Hungarian},     {"is", L::Icelandic},
      {"id", L::Indonesian}, {"in", L::Indonesian}, {"it", L::Italian},       {"ja", L::Japanese},
      {"ko", L::Korean},     {"lv", L::Latvian},    {"lt", L::Lithuanian},    {"no", L::Norwegian},
      {"nb", L::Norwegian},  {"nn", L::Norwegian},  {"pl", L::Polish},        {"pt", L::Portuguese},
      {"ro", L::Romanian},   {"ru", L::Russian},    {"sh", L::SerboCroatian}, {"sr", L::SerboCroatian},
      {"hr", L::SerboCroatian}, {"bs", L::SerboCroatian}, {"sk", L::Slovak},  {"sl", L::Slovenian},
      {"es", L::Spanish},    {"sv", L::Swedish},    {"th", L::Thai},          {"tr", L::Turkish},
      {"uk", L::Ukrainian},  {"vi", L::Vietnamese},
  };
  for (const auto& e : kCodes)
    if (code == e.code) return e.language;
  return L::Unknown;
}

SystemLanguage SystemLanguageFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first non-empty variable decides even if its locale is not recognised: LC_ALL=C with
    // LANG=de_DE gives Unknown, not German.
    if (value && *value) return SystemLanguageFromLocale(value);
  }
  return SystemLanguage::Unknown;
}

const char* NetworkReachabilityName(NetworkReachability reachability) {
  auto i = static_cast<size_t>(reachability);
  return i < kReachabilityNames.size() ? kReachabilityNames[i] : "NotReachable";
}

std::optional<NetworkReachability> ParseNetworkReachability(std::string_view name) {
  return FindName<NetworkReachability>(kReachabilityNames, name);
}

void Application::Configure(const AppSettings& s) {
  // Checked here as well as in the parsers, since an AppSettings can be filled in directly, and
  // before any folder is created.
  if (s.screenWidth && *s.screenWidth <= 0) throw std::runtime_error("the screen width must be positive");
  if (s.screenHeight && *s.screenHeight <= 0) throw std::runtime_error("the screen height must be positive");

  // Folders first: creating them is the only step that can fail, and a
  // failure must leave the environment as it was.
  fs::path data = s.dataPath ? fs::path(*s.dataPath) : fs::current_path() / "data";
  std::string dataPath = NormaliseFolder(data);
  // Relies on the trailing slash being gone: the parent of "/srv/app/data" is "/srv/app", which
  // puts the cache in "/srv/app/cache", whereas the parent of "/srv/app/data/" would be the data
  // folder itself.
  fs::path parent = fs::path(dataPath).parent_path();
  // Only worked out, like the data folder: neither is created or checked for existence.
  std::string packaged = NormaliseFolder(s.streamingAssetsPath ? fs::path(*s.streamingAssetsPath) : parent / "packaged");
  std::string persistent =
      NormaliseFolder(s.persistentDataPath ? fs::path(*s.persistentDataPath) : parent / "persistent");
  std::string cache = NormaliseFolder(s.temporaryCachePath ? fs::path(*s.temporaryCachePath) : parent / "cache");
  // Disk work stays outside the lock, so getters on other threads do not wait for it.
  EnsureFolder(persistent, "persistent data");
  EnsureFolder(cache, "temporary cache");

  std::lock_guard lock(g_mutex);
  State& st = state();
  // The folders are written on every call, so a second Configure puts an unset folder back to its
  // default, while the other unset fields keep their current values.
  st.dataPath = dataPath;
  st.streamingAssetsPath = packaged;
  st.persistentDataPath = persistent;
  st.temporaryCachePath = cache;
  if (s.platform) st.platform = *s.platform;
  if (s.language) st.language = *s.language;
  if (s.deviceModel) st.deviceModel = *s.deviceModel;
  if (s.operatingSystem) st.operatingSystem = *s.operatingSystem;
  if (s.screenWidth) st.screenWidth = *s.screenWidth;
  if (s.screenHeight) st.screenHeight = *s.screenHeight;
  if (s.developmentBuild) st.debugBuild = *s.developmentBuild;
  if (s.identifier) st.identifier = *s.identifier;
  if (s.version) st.version = *s.version;
  if (s.internetReachability) st.reachability = *s.internetReachability;
  if (s.sleepTimeout) st.sleepTimeout = *s.sleepTimeout;
  // Limits on what arrives from outside, process-wide like the codec and
  // the buffering handler that apply them.
  if (s.maxImageSize) SetMaxImageSize(*s.maxImageSize);
  // Shifting by 20 turns MiB into bytes: 256 becomes 268435456. The value is widened first because
  // 2048 MiB no longer fits a 32-bit int.
  if (s.bufferedDownloadLimitMiB)
    DownloadHandlerBuffer::SetDefaultBodyLimit(static_cast<uint64_t>(*s.bufferedDownloadLimitMiB) << 20);
}

// Resets State only; an image size or download limit that Configure passed on stays in force.
void Application::ResetForTests() {
  std::lock_guard lock(g_mutex);
  state() = State{};
}

// Writes one locked getter per line below. The returned copy is made before the lock is released.
#define HOST_APP_GET(type, name, field) \
  type Application::name() {            \
    std::lock_guard lock(g_mutex);      \
    return state().field;               \
  }

HOST_APP_GET(std::string, dataPath, dataPath)
HOST_APP_GET(std::string, streamingAssetsPath, streamingAssetsPath)
HOST_APP_GET(std::string, persistentDataPath, persistentDataPath)
HOST_APP_GET(std::string, temporaryCachePath, temporaryCachePath)
HOST_APP_GET(RuntimePlatform, platform, platform)
HOST_APP_GET(std::string, deviceModel, deviceModel)
HOST_APP_GET(std::string, operatingSystem, operatingSystem)
HOST_APP_GET(int, screenWidth, screenWidth)
HOST_APP_GET(int, screenHeight, screenHeight)
HOST_APP_GET(SystemLanguage, systemLanguage, language)
HOST_APP_GET(bool, isDebugBuild, debugBuild)
HOST_APP_GET(std::string, identifier, identifier)
HOST_APP_GET(std::string, version, version)
HOST_APP_GET(NetworkReachability, internetReachability, reachability)
HOST_APP_GET(int, sleepTimeout, sleepTimeout)
HOST_APP_GET(bool, quitRequested, quitRequested)
HOST_APP_GET(int, exitCode, exitCode)

#undef HOST_APP_GET

bool Application::isEditor() {
  // Read once, so all comparisons see the same value even if SetPlatform runs meanwhile.
  auto p = platform();
  return p == RuntimePlatform::WindowsEditor || p == RuntimePlatform::LinuxEditor || p == RuntimePlatform::OSXEditor;
}

bool Application::isMobilePlatform() {
  auto p = platform();
  return p == RuntimePlatform::Android || p == RuntimePlatform::IPhonePlayer;
}

void Application::SetPlatform(RuntimePlatform platform) {
  std::lock_guard lock(g_mutex);
  state().platform = platform;
}

void Application::SetScreenSize(int width, int height) {
  // Rejected before the lock is taken, so a bad size changes neither dimension.
  if (width <= 0 || height <= 0) throw std::invalid_argument("screen size must be positive");
  std::lock_guard lock(g_mutex);
  state().screenWidth = width;
  state().screenHeight = height;
}

void Application::SetSystemLanguage(SystemLanguage language) {
  std::lock_guard lock(g_mutex);
  state().language = language;
}

void Application::SetInternetReachability(NetworkReachability reachability) {
  std::lock_guard lock(g_mutex);
  state().reachability = reachability;
}

// Takes any value, since the special ones are negative.
void Application::SetSleepTimeout(int value) {
  std::lock_guard lock(g_mutex);
  state().sleepTimeout = value;
}

// Only records the request. The first call wins: Quit(3) followed by Quit(0) keeps 3. Flag and
// code change under one lock, so a thread that sees quitRequested() return true then reads the
// matching exitCode().
void Application::Quit(int exitCode) {
  std::lock_guard lock(g_mutex);
  State& st = state();
  if (st.quitRequested) return;
  st.quitRequested = true;
  st.exitCode = exitCode;
}

}  // namespace host
