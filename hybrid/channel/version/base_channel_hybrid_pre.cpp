/*
 * Fetches the server's version and notice texts over HTTP and feeds them to the inherited parser,
 * which fills in servers, rules and the announced package. AppCheckVersion runs the two fetches
 * one after the other; each asks for a private file and then, if the rules parsed so far allow it,
 * for a public copy. Both fetches use the member error and the same parsed data, so their order
 * matters. The routines hold a weak reference to the component and stop after a wait it did not
 * survive. TryToDownLoadApp later hands the announced package to the update manager.
 */
#include "hybrid/channel/version/base_channel_hybrid_pre.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "host/core/engine.h"
#include "host/net/web_request.h"
#include "host/platform/application.h"
#include "host/time/wall_clock.h"
#include "hybrid/channel/config/config_split.h"
#include "hybrid/channel/version/url_txt.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/foundation/text_date.h"
#include "hybrid/tables/file_middle/path_transforms.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/foundation/text_enum.h"
#include "hybrid/foundation/text_uri_escape.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "hybrid/update/paths/url_escape.h"
#include "hybrid/update/paths/app_path.h"

namespace hybrid {

namespace {

using Weak = std::weak_ptr<host::Object>;

// A lock that succeeds only proves that the memory is still held, so the engine is also asked
// whether the object has been destroyed.
bool Alive(const Weak& self) {
  auto p = self.lock();
  return p && host::Object::IsAlive(p.get());
}

double Now() { return host::Time::realtimeSinceStartupAsDouble(); }

// "?nocache=" value: the local date and time, escaped for a query.
std::string NoCacheStamp() { return EscapeDataString(GeneralDateTimeText(host::WallClock::LocalNow())); }

// The file part of a private version or notice address: the language
// record's path, or `defaultName` without one, always followed by the
// no-cache stamp so that a caching server never answers from its cache. A
// record path that already ends in "nocache=" takes the stamp as it is; one
// with a query of its own gets it as one more parameter.
std::string NoCachePath(const std::string& recordPath, std::string_view defaultName) {
  // Without a record path, "Update.ini" becomes "Update.ini?nocache=" plus the stamp;
  // "fr/Update.ini?v=2" becomes "fr/Update.ini?v=2&nocache=" plus the stamp.
  std::string path = recordPath.empty() ? std::string(defaultName) : recordPath;
  static constexpr std::string_view kParameter = "nocache=";
  if (!path.ends_with(kParameter)) path += path.find('?') == std::string::npos ? "?nocache=" : "&nocache=";
  return path + NoCacheStamp();
}

// Reads one address through a member-function pointer, so callers need no null test of their own.
// Without a core the result is empty, which AppCheckVersion takes as the sign to use the stored
// servers.
std::string CoreAddress(std::string (IChannelAppCore::*field)() const) {
  IChannelAppCore* core = ChannelAppCoreLink::Get();
  return core != nullptr ? (core->*field)() : std::string();
}

// The file-name part of an address (Path.GetFileName).
std::string FileNameOf(std::string_view url) {
  const std::size_t slash = url.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

void Call(const OnComFunc& callback, std::optional<std::string> result) {
  // Calling an empty std::function throws, so a check started without a callback passes through
  // here quietly.
  if (callback) callback(result);
}

// Polls `request` once a frame until it ends or more than the request time
// limit of real time has passed since `fStart`; `timedOut` tells which.
host::Routine WaitOrTimeOut(std::shared_ptr<host::WebRequest> request, double fStart, double limit, bool& timedOut) {
  // timedOut refers to a local of the routine that waits, so that routine has to stay suspended
  // until this one ends.
  timedOut = false;
  while (!request->isDone()) {
    // Completion is tested before the clock, so a finished request is accepted even when it is
    // late. With a limit of 10 seconds, a wait of exactly 10.0 still goes on.
    if (Now() - fStart > limit) {
      timedOut = true;
      co_return;
    }
    co_yield nullptr;
  }
}

}  // namespace

namespace {

void WarnIfNotVersionText(std::string_view file, const std::string& url, const std::vector<std::uint8_t>& body) {
  if (auto problem = VersionFileEncodingProblem(body)) {
    TCFC::TWARNING(std::string(file) + " " + *problem + ": " + url);
  }
}

}  // namespace

std::string DecodeVersionFileText(const std::vector<std::uint8_t>& body) {
  // The decoded text is UTF-8, which is why the mark is looked for as EF BB BF: the bytes FF FE 5B
  // 00 decode to the mark and "[", and only "[" is kept.
  std::string text = DecodeText(ByteView(body.data(), body.size()), TextEncoding::Utf16LE);
  // A byte-order mark would otherwise stay in front of the first header.
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.compare(0, kBom.size(), kBom) == 0) text.erase(0, kBom.size());
  return text;
}

std::optional<std::string> VersionFileEncodingProblem(const std::vector<std::uint8_t>& body) {
  constexpr std::string_view kMust = "; version files must be UTF-16 little-endian text";
  if (body.empty()) return "is empty";
  const ByteView bytes(body.data(), body.size());
  // The mark is tested first because big-endian text also holds zero bytes and an even length, so
  // the later tests could let it through. A little-endian mark goes on to those tests.
  if (auto mark = DetectByteOrderMark(bytes, false); mark && mark->encoding != TextEncoding::Utf16LE) {
    return std::string(mark->encoding == TextEncoding::Utf8 ? "is UTF-8 text (it starts with EF BB BF)"
                                                            : "is UTF-16 big-endian text (it starts with FE FF)") +
           std::string(kMust);
  }
  // Text in UTF-16 holds a zero byte for every character below U+0100, so a
  // file of headers and numbers without one was written in an 8-bit encoding.
  if (body.size() >= 2 && std::find(body.begin(), body.end(), std::uint8_t{0}) == body.end()) {
    return (IsWellFormedText(bytes, TextEncoding::Utf8) ? "looks like UTF-8 text (it holds no zero byte)"
                                                       : "is not UTF-16 text (it holds no zero byte)") +
           std::string(kMust);
  }
  if (body.size() % 2 != 0) return "has an odd number of bytes" + std::string(kMust);
  if (!IsWellFormedText(bytes, TextEncoding::Utf16LE)) return "holds a lone surrogate" + std::string(kMust);
  return std::nullopt;
}

void BaseChannel_HybridPre::Awake() {
  StoreIfEmpty(this);
  // The function asks Inst() at each call instead of capturing this, so the link holds no pointer
  // to a destroyed channel.
  ConfigChannelLink::Set([]() -> IConfigChannel* { return BaseChannel_HybridPre::Inst(); });
  // The package-name transform and TCFE.TransPlatform ask the live channel.
  TCFC::SetChannelPlatformQuery([]() -> std::optional<int> {
    auto* channel = BaseChannel_HybridPre::Inst();
    return channel ? std::optional<int>(channel->GetPlatfrom()) : std::nullopt;
  });
  const nlohmann::json url = DeploymentSettings::Section("taServerUrl");
  // get<std::string>() throws on another JSON type, so a value that is no string leaves
  // ta_serverUrl as it was.
  if (url.is_string()) ta_serverUrl = url.get<std::string>();
}

void BaseChannel_HybridPre::OnDestroy() {
  // Only the registered instance gives up its place; destroying a second channel must not take the
  // first one away.
  if (Inst() == this) _Destroy();
}

std::string BaseChannel_HybridPre::GetPackageName() { return host::Application::identifier(); }

void BaseChannel_HybridPre::LogPlayerDataWithType(const std::string& name) { TCFC::TDEBUG("EventName:" + name); }

void BaseChannel_HybridPre::OnUseAgreementOK() { TCFC::TINFO("OnUseAgreementOK"); }

void BaseChannel_HybridPre::NoShowUseAgreement() { TCFC::TINFO("NoShowUseAgreement"); }

std::string BaseChannel_HybridPre::GetLanguageTranslator(std::int32_t id) {
  // The language is read at each call, so a change of language shows at the next lookup.
  return GetTranslatorText(id, CConfigSplit::Inst()->Language());
}

const ST_MultilingualUpdateFile& BaseChannel_HybridPre::UpdateFileRecord() {
  const EM_Language language = CConfigSplit::Inst()->Language();
  CTBLInfo_BaseStatic* strings = CTBLInfo_BaseStatic::Inst();
  strings->InitLanguage_Pre();
  const ST_MultilingualUpdateFile* record = strings->GetMultilingualUpdateFileByLanguage(language);
  // The check throws for a missing record and for one marked Initialize, so the pointer is
  // dereferenced only after it passes. Callers wrap this method in a try block for that reason.
  TCK::CHECK(record != nullptr && record->eLanguage != EM_Language::Initialize,
             "GetMultilingualUpdateFileByLanguage " + EnumToString(language));
  return *record;
}

void BaseChannel_HybridPre::TakeConfiguredServers() {
  CConfigSplit* config = CConfigSplit::Inst();
  // AddServer keeps the first entry of an id, so a stored server does not replace one that is
  // already listed; the clash is logged.
  for (const auto& [id, server] : config->EnumServerData()) AddServer(server);
  DebugAddLocalServer();
  config->SaveConfig_Common(false);
}

host::Routine BaseChannel_HybridPre::AppCheckVersion(OnComFunc _dgCheckOver) {
  const Weak self = weak_from_this();
  // URL.txt goes first because it may supply the very address that the next test looks at.
  ApplyUrlTxt(AppPath::ConfigPath() + std::string(kUrlTxtFileName), ChannelAppCoreLink::Get());

  if (CoreAddress(&IChannelAppCore::UPDATEINIURL).empty()) {
    XTFile::Log("▲▲▲ftp.error null");
    // Both outcomes are set before the callback runs, so code called from it already sees how the
    // check ended.
    m_emUpdateIniResult = EM_FetchResult::Skipped;
    m_emNoticeIniResult = EM_FetchResult::Skipped;
    TakeConfiguredServers();
    Call(_dgCheckOver, std::nullopt);
    co_return;
  }

  // A slot still marked by an earlier check would keep unrestricted sections from applying, as
  // VersionCheckNew shows.
  ResetVersionState();
  co_yield DownLoadVerFile(std::move(_dgCheckOver));
  // The callback has run by now and may have destroyed the component, so this is tested before
  // another member routine is started.
  if (!Alive(self)) co_return;
  co_yield DownLoadNotice();
}

host::Routine BaseChannel_HybridPre::DownLoadVerFile(OnComFunc _dgCheckOver) {
  const Weak self = weak_from_this();
  m_emUpdateIniResult = EM_FetchResult::Running;
  LogPlayerDataWithType("UPDATEINI_BEGIN");
  // The clock starts before the record lookup, so the time that lookup takes counts towards the
  // limit.
  double fStart = Now();

  TCFC::LOG("##CConfig.Inst.Language LanguageType = " + EnumToString(CConfigSplit::Inst()->Language()));
  std::string strUpdatePath;
  std::optional<std::string> recordError;
  try {
    strUpdatePath = UpdateFileRecord().strUpdatePath;
  } catch (const std::exception& e) {
    recordError = e.what();
  }
  if (recordError) {
    // Without the record there is no address to ask: the check goes on with
    // the stored servers, as after a failed fetch, and the version-check
    // state hears the outcome.
    TCK::TERRO(*recordError);
    TakeConfiguredServers();
    m_emUpdateIniResult = EM_FetchResult::Failed;
    Call(_dgCheckOver, recordError);
    co_return;
  }

  const std::string strUrl = "http://" + CoreAddress(&IChannelAppCore::UPDATEINIURL) + "/" + GetUpdateDir() +
                             NoCachePath(strUpdatePath, "Update.ini");
  XTFile::Log("##DownLoadVerFile strUrl = " + strUrl);
  std::shared_ptr<host::WebRequest> request = host::WebRequest::Get(strUrl);
  request->SendWebRequest();

  bool bTimeOut = false;
  co_yield WaitOrTimeOut(request, fStart, kRequestTimeoutSeconds, bTimeOut);
  // No member may be touched once the component is gone, so the routine ends here without calling
  // the callback.
  if (!Alive(self)) co_return;

  if (bTimeOut || request->result() != host::WebRequest::Result::Success) {
    // An unfinished request has no error text yet.
    const std::string strError = bTimeOut ? std::string() : request->error();
    if (bTimeOut) request->Abort();
    XTFile::Log("▲▲▲Update.ini Error: " + strError);
    TakeConfiguredServers();
    // UPDATEINI_ERROR stands for a request that failed; a time-out sends no closing event.
    if (!bTimeOut) LogPlayerDataWithType("UPDATEINI_ERROR");
    m_emUpdateIniResult = bTimeOut ? EM_FetchResult::TimedOut : EM_FetchResult::Failed;
    // After a time-out the text is empty but present, so a receiver has to test whether there is a
    // value, not whether the text is empty.
    Call(_dgCheckOver, strError);
    co_return;
  }

  const std::string szVerData = DecodeVersionFileText(request->downloadHandler()->data());
  WarnIfNotVersionText("Update.ini", strUrl, request->downloadHandler()->data());
  AnalyticVersion(szVerData);
  // These sections may be absent or restricted to other versions, so a missing record is only
  // logged and the fetch still counts as succeeded.
  if (!m_apkVersion || !m_resVersion) {
    XTFile::Log("##[AnalyticVersion Error] m_apkVersion == null || m_resVersion == null szVerData = " + szVerData);
  }
  XTFile::Log("▲▲▲Update.ini Private Suc !!");
  m_emUpdateIniResult = EM_FetchResult::Succeeded;
  LogPlayerDataWithType("UPDATEINI_SUC");

  // The text just parsed may have set the server rule, so this test cannot move above
  // AnalyticVersion.
  if (m_eServerRule == EM_UpdateRule::emIgnorePublic || GetCGServerDir().empty()) {
    Call(_dgCheckOver, std::nullopt);
    co_return;
  }

  // The public request gets a full limit of its own, so with 10 seconds each the callback may come
  // about 20 seconds after the start.
  fStart = Now();
  error.reset();
  const std::string strPublicUrl = "http://" + GetCGServerDir() + "/Update.ini?nocache=" + NoCacheStamp();
  TCFC::LOG("####strPublicUrl = " + strPublicUrl);
  std::shared_ptr<host::WebRequest> publicRequest = host::WebRequest::Get(strPublicUrl);
  publicRequest->SendWebRequest();
  bool bPublicTimeOut = false;
  co_yield WaitOrTimeOut(publicRequest, fStart, kRequestTimeoutSeconds, bPublicTimeOut);
  if (!Alive(self)) co_return;
  if (bPublicTimeOut) {
    error = "Time Out Update.ini Url:" + strPublicUrl;
    publicRequest->Abort();
  }
  // A time-out text set above is kept; otherwise the request's own error text is taken, and an
  // empty one means the body can be parsed.
  if (!error || error->empty()) error = publicRequest->error();
  if (!error->empty()) {
    TCFC::LOG("▲▲▲strPublicUrl error : " + strPublicUrl);
  } else {
    WarnIfNotVersionText("Update.ini", strPublicUrl, publicRequest->downloadHandler()->data());
    AnalyticPublicVersion(DecodeVersionFileText(publicRequest->downloadHandler()->data()));
  }
  XTFile::Log("▲▲▲Update.ini Public Suc !!");
  // The callback gets null even when the public copy failed, because the private data is already
  // in place.
  Call(_dgCheckOver, std::nullopt);
}

host::Routine BaseChannel_HybridPre::DownLoadNotice() {
  const Weak self = weak_from_this();
  m_emNoticeIniResult = EM_FetchResult::Running;
  double fStart = Now();

  std::string strNoticePath;
  std::optional<std::string> recordError;
  try {
    strNoticePath = UpdateFileRecord().strNoticePath;
  } catch (const std::exception& e) {
    recordError = e.what();
  }
  // No callback hears of this failure: it shows in the log and in NoticeIniResult, and the servers
  // stay as the version fetch left them.
  if (recordError) {
    TCK::TERRO(*recordError);
    m_emNoticeIniResult = EM_FetchResult::Failed;
    co_return;
  }

  const std::string strUrl = "http://" + CoreAddress(&IChannelAppCore::NOTICEURL) + "/" + GetUpdateDir() +
                             NoCachePath(strNoticePath, "Notice.ini");
  XTFile::Log("##DownLoadNotice strUrl = " + strUrl);
  std::shared_ptr<host::WebRequest> request = host::WebRequest::Get(strUrl);
  request->SendWebRequest();

  bool bTimeOut = false;
  co_yield WaitOrTimeOut(request, fStart, kRequestTimeoutSeconds, bTimeOut);
  if (!Alive(self)) co_return;
  if (bTimeOut) {
    request->Abort();
    XTFile::Log("▲▲▲Notice.ini Error: ");
    m_emNoticeIniResult = EM_FetchResult::TimedOut;
    co_return;
  }
  if (request->result() != host::WebRequest::Result::Success) {
    XTFile::Log("▲▲▲Update.ini Notice: " + request->error());
    m_emNoticeIniResult = EM_FetchResult::Failed;
    co_return;
  }

  WarnIfNotVersionText("Notice.ini", strUrl, request->downloadHandler()->data());
  // The notice text goes through the same parser as Update.ini, and the slots marked there still
  // count: after a matching restricted Info section in Update.ini, a plain "Info" here is skipped.
  AnalyticVersion(DecodeVersionFileText(request->downloadHandler()->data()));
  XTFile::Log("▲▲▲Notice.ini Private Suc !!");
  m_emNoticeIniResult = EM_FetchResult::Succeeded;

  // The outcome set above describes the private file; whatever happens to the public copy does not
  // change it.
  if (m_eNoticeRule == EM_UpdateRule::emIgnorePublic || GetCGNoticeDir().empty()) co_return;

  fStart = Now();
  // The public Update.ini fetch may have left its error text here. Without the reset that text
  // would survive the test below and a good notice would be dropped.
  error.reset();
  const std::string strPublicUrl = "http://" + GetCGNoticeDir() + "/Notice.ini?nocache=" + NoCacheStamp();
  TCFC::LOG("####strPublicUrl = " + strPublicUrl);
  std::shared_ptr<host::WebRequest> publicRequest = host::WebRequest::Get(strPublicUrl);
  publicRequest->SendWebRequest();
  bool bPublicTimeOut = false;
  co_yield WaitOrTimeOut(publicRequest, fStart, kRequestTimeoutSeconds, bPublicTimeOut);
  if (!Alive(self)) co_return;
  if (bPublicTimeOut) {
    error = "Time Out Notice.ini Url:" + strPublicUrl;
    publicRequest->Abort();
  }
  if (!error || error->empty()) error = publicRequest->error();
  if (!error->empty()) {
    TCFC::LOG("▲▲▲strPublicUrl error : " + strPublicUrl);
  } else {
    WarnIfNotVersionText("Notice.ini", strPublicUrl, publicRequest->downloadHandler()->data());
    AnalyticPublicVersion(DecodeVersionFileText(publicRequest->downloadHandler()->data()));
  }
  XTFile::Log("▲▲▲Notice.ini Public Suc !!");
}

bool BaseChannel_HybridPre::TryToDownLoadApp(
    std::function<void(float, const std::any&)> progress,
    std::function<void(const std::string&, const std::optional<std::string>&, const std::any&)> completed,
    std::function<void(const std::any&)> onError) {
  // The record exists only after a parsed apk section applied to this version, so a version check
  // has to come first. On each false return the callbacks have not been handed on.
  if (!m_apkVersion) {
    TCFC::TERRO("TryToDownLoadApp: the server announces no application package");
    return false;
  }
  IChannelUpdateManager* manager = ChannelUpdateManagerLink::Get();
  if (manager == nullptr) {
    TCFC::TERRO("TryToDownLoadApp: no update manager");
    return false;
  }
  // The name comes from the server: it must stay a plain name inside the
  // package folder.
  const std::string fileName = FileNameOf(m_apkVersion->URL);
  if (fileName.empty() || fileName == "." || fileName == "..") {
    TCFC::TERRO("TryToDownLoadApp: the package address names no file: " + m_apkVersion->URL);
    return false;
  }
  // The folder has to exist before the manager is given a path inside it.
  PreAPKVersion();
  // The address is the server's: escaped where it holds what no address may
  // ("#", spaces, non-ASCII bytes), so the package fetched is the one named.
  manager->StartUpdateApp(EscapeAddress(m_apkVersion->URL), AppPath::APKPath() + fileName,
                          AppDownloadCallbacks{std::move(progress), std::move(completed), std::move(onError)});
  return true;
}

void BaseChannel_HybridPre::ClearAPKVersion() {
  const std::string path = AppPath::APKPath();
  // The test makes a missing folder a normal case, so clearing twice does no harm.
  if (XTFile::ExistDirectory(path)) XTFile::DeleteDirectory(path, true);
}

void BaseChannel_HybridPre::PreAPKVersion() {
  const std::string path = AppPath::APKPath();
  if (!XTFile::ExistDirectory(path)) XTFile::CreateDirectory(path);
}

}  // namespace hybrid
