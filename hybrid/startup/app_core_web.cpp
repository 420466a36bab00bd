// The start-up web requests of the application core: the optional address
// web service and the audit-mode file.
#include <exception>
#include <string>
#include <utility>

#include "host/core/engine.h"
#include "host/net/download_handler.h"
#include "host/net/web_request.h"
#include "host/net/www_form.h"
#include "host/platform/log.h"
#include "host/time/wall_clock.h"
#include "hybrid/channel/config/config_hybrid_pre.h"
#include "hybrid/channel/version/base_channel_hybrid_pre.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tcfc_helpers.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/foundation/text_date.h"
#include "hybrid/foundation/text_enum.h"
#include "hybrid/foundation/text_split.h"
#include "hybrid/foundation/text_uri_escape.h"
#include "hybrid/startup/app_core.h"
#include "hybrid/startup/startup_links.h"
#include "hybrid/startup/web_answers.h"
#include "hybrid/tables/strings/tbl_info_base_static.h"
#include "hybrid/update/paths/app_path.h"

namespace hybrid {

namespace {

// The value the layer shipped with; deployments set "webServiceKey".
constexpr const char* kDefaultWebServiceKey = "20170912";

double RealNow() { return host::Time::realtimeSinceStartupAsDouble(); }

std::string Str(int id) { return CTBLInfo_BaseStatic::Inst()->GetString(id); }

}  // namespace

std::string CAppCore::WebServiceKey() {
  const nlohmann::json v = DeploymentSettings::Section("webServiceKey");
  if (v.is_string()) return v.get<std::string>();
  return kDefaultWebServiceKey;
}

// Hashes the parts joined by dots: package "a.b", platform 3 and parameter "x" give "a.b.3.x."
// followed by the constant. CoGetURL sends the first three as form fields beside the hash, but not
// the constant.
std::string CAppCore::WebServiceSignature(const std::string& packageName, int platform, const std::string& onlyParam,
                                          const std::string& sharedConstant) {
  return TCFC::getMD5Str(packageName + "." + std::to_string(platform) + "." + onlyParam + "." + sharedConstant);
}

// Works on the live core rather than on this object. Without one no request starts, and nothing
// here sets the audit-mode flags.
void CAppCore::URLConnect() {
  CAppCore* core = Inst();
  if (core == nullptr) return;
  core->GetURL([core](EMGetUrl e, const std::optional<std::string>& ver, const std::optional<std::string>& notice) {
    core->OnUrlGet(e, ver, notice);
  });
}

// With _URLFROMWEB_ off, dlg runs inside this call with Suc and no addresses, so OnUrlGet goes
// straight on to the audit-mode file and the configured addresses stay.
void CAppCore::GetURL(OnGet_URL dlg) {
  if (!_URLFROMWEB_) {
    if (dlg) dlg(EMGetUrl::Suc, std::nullopt, std::nullopt);
    return;
  }
  TCK::CHECK(!m_itCoUrl.has_value());
  // An empty handle marks the slot as taken before the routine runs. CoGetURL resets the slot at
  // its end, so finding it empty after StartCoroutine means the request is over and its handle
  // must not be stored.
  m_itCoUrl = host::Coroutine{};
  host::Coroutine c = StartCoroutine(CoGetURL(std::move(dlg)));
  // A request that ended inside the start call has cleared the slot.
  if (m_itCoUrl.has_value()) {
    if (c) m_itCoUrl = c;
    else m_itCoUrl.reset();
  }
}

host::Routine CAppCore::CoGetURL(OnGet_URL dlg) {
  std::string packageName;
  int platform = 0;
  if (BaseChannel_HybridPre* channel = BaseChannel_HybridPre::Inst()) {
    packageName = channel->GetPackageName();
    platform = channel->GetPlatfrom();
  }
  host::WWWForm form;
  form.AddField("szPacketName", packageName);
  form.AddField("nChannel", std::to_string(platform));
  form.AddField("szOnlyPararm", _OnlyPararm);
  form.AddField("strMD5Key", WebServiceSignature(packageName, platform, _OnlyPararm, WebServiceKey()));
  XTFile::Log("CoGetURL:" + packageName + "." + std::to_string(platform) + "." + _OnlyPararm);

  const std::string url = "http://" + _WebServiceURL_ + "/Resources_WebService.asmx/GetUrlByPacket2";
  TCFC::TINFO(url);
  std::shared_ptr<host::WebRequest> request = host::WebRequest::Post(url, form);
  request->SendWebRequest();
  const double start = RealNow();
  bool timedOut = false;
  // Polls once a frame for up to 10 seconds of real time. isDone is tested first, so an answer
  // that is in when a late frame resumes still counts, even past the limit.
  while (!request->isDone()) {
    if (RealNow() - start > kRequestTimeoutSeconds) {
      timedOut = true;
      break;
    }
    co_yield nullptr;
  }

  // Limit covers an answer that arrived but gives no addresses; it also stays when read is neither
  // ok nor malformed.
  EMGetUrl result = EMGetUrl::Limit;
  std::optional<std::string> ver;
  std::optional<std::string> notice;
  if (timedOut) {
    XTFile::Log("CoGetURL: no answer within " + std::to_string(static_cast<int>(kRequestTimeoutSeconds)) + " s");
    request->Abort();
    result = EMGetUrl::NetError;
  } else if (request->result() != host::WebRequest::Result::Success) {
    TCFC::TDEBUG(request->error());
    result = EMGetUrl::NetError;
  } else {
    const std::string answer = request->downloadHandler() ? request->downloadHandler()->text() : std::string();
    TCFC::TDEBUG(answer);
    const WebServiceAnswer read = ReadWebServiceAnswer(answer);
    TCFC::TDEBUG(read.text);
    if (read.ok) {
      // An empty address in the answer keeps the present one, while ver and notice pass on the
      // answer's text as it came.
      if (!read.updateUrl.empty()) _UPDATEINIURL_ = read.updateUrl;
      if (!read.noticeUrl.empty()) _NOTICEURL_ = read.noticeUrl;
      result = EMGetUrl::Suc;
      ver = read.updateUrl;
      notice = read.noticeUrl;
    } else if (read.malformed) {
      // What the check throws is caught and logged here, so the routine still reaches the slot
      // reset and dlg below.
      try {
        TCK::CHECK(false, "web service answer: " + std::to_string(Split(read.text, U'|').size()) + " parts");
      } catch (const std::exception& e) {
        TCK::TERRO(e.what());
      }
      result = EMGetUrl::Limit;
    }
  }
  // Cleared before dlg runs, because a callback that calls GetURL again would otherwise fail its
  // check for a free slot.
  m_itCoUrl.reset();
  if (dlg) dlg(result, ver, notice);
}

// Only Suc goes on to the audit-mode file. The other results end in a box whose OK and cancel
// handlers both call ForceQuit, and the audit-mode flags stay unset.
void CAppCore::OnUrlGet(EMGetUrl emError, const std::optional<std::string>&, const std::optional<std::string>&) {
  if (emError == EMGetUrl::Suc) {
    StartCoroutine(DownLoadAtuditModeFile([this](const std::optional<std::string>& o) { dgDownLoadAtuditModeFileOver(o); }));
    return;
  }
  StartupMessageBox box;
  box.title = Str(3);
  box.text = Str(emError == EMGetUrl::NetError ? 103 : 104);
  box.okLabel = Str(22);
  box.form = EM_FormFlag::Combo_OKOnly;
  box.onOK = [this](const std::any& o) { ForceQuit(o); };
  box.onCancel = box.onOK;
  StartupLinks::Splash().MessageBox(std::move(box));
}

host::Routine CAppCore::DownLoadAtuditModeFile(std::function<void(const std::optional<std::string>&)> dgCheckOver) {
  const double start = RealNow();
  // CoGetURL may just have replaced _UPDATEINIURL_, so this has to run after it. The current time
  // in the query makes the address differ between requests, which keeps caches from answering with
  // an old file.
  const std::string url = "http://" + _UPDATEINIURL_ + "/" + AppPath::AssetbundleDir() + "AtuditMode.txt?nocache=" +
                          EscapeDataString(GeneralDateTimeText(host::WallClock::LocalNow()));
  XTFile::Log("##DownLoadAtuditModeFile strUrl = " + url);
  std::shared_ptr<host::WebRequest> request = host::WebRequest::Get(url);
  request->SendWebRequest();
  while (true) {
    if (request->isDone() && request->result() == host::WebRequest::Result::Success) {
      const std::string text = request->downloadHandler() ? request->downloadHandler()->text() : std::string();
      host::Debug::Log("#AtuditMode# " + text);
      std::string why;
      // Text that cannot be read as a mode leaves the mode unchanged with a warning, and the
      // download still counts as a success.
      if (const std::optional<TCFC::EM_AuditMode> mode = ReadAuditModeText(text, &why)) {
        TCFC::SetAtuditMode(*mode);
      } else {
        TCFC::TWARNING(why);
      }
      request->Dispose();
      TCFC::TINFO("▲▲▲AtuditMode.txt Suc -> " + text);
      if (dgCheckOver) dgCheckOver(std::nullopt);
      co_return;
    }
    // A request that is done is not a time-out: a failure after 2 seconds reports its own error at
    // once, while one still open at 10 seconds is aborted with "Request timeout".
    const bool timedOut = !request->isDone() && RealNow() - start >= kRequestTimeoutSeconds;
    if (timedOut || request->isDone()) {
      std::string error = request->isDone() ? request->error() : std::string("Request timeout");
      XTFile::Log("▲▲▲AtuditMode.txt Error: " + error);
      if (timedOut) request->Abort();
      request->Dispose();
      if (dgCheckOver) dgCheckOver(error);
      co_return;
    }
    co_yield nullptr;
  }
}

// Ignores the error: a failed download also raises both flags, so start-up goes on with the audit
// mode as it was.
void CAppCore::dgDownLoadAtuditModeFileOver(const std::optional<std::string>&) {
  m_bAtuditModeFileOver = true;
  Config_HybridPre::Inst()->AtuditModeFileOver = true;
}

}  // namespace hybrid
