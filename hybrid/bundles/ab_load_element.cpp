#include "hybrid/bundles/ab_load_element.h"

#include <exception>

#include "host/assets/asset_bundle.h"
#include "host/net/download_handler_bundle.h"
#include "host/net/web_request.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/update/paths/cres_path.h"

namespace hybrid {

host::Routine ABLoadElement::CoLoadElement_LoadFromFileAsync() {
  auto self = shared_from_this();
  auto request = host::AssetBundle::LoadFromFileAsync(m_strPath);
  TCK::CHECK(request != nullptr, " m_strPath:" + m_strPath);
  co_yield request;
  m_ab = request->assetBundle();
  Complete();
}

host::Routine ABLoadElement::CoLoadElement_WWW() {
  auto self = shared_from_this();
  auto request = host::WebRequestAssetBundle::GetAssetBundle(CResPath::GetLocalUrl(m_strPath));
  co_yield request->SendWebRequest();
  if (request->result() != host::WebRequest::Result::Success) {
    TCFC::TERRO(m_strPath + " : " + request->error());
    // The waiters hear of the failure as with a file that cannot be opened,
    // and the path leaves the in-flight table, so a later request loads
    // it again instead of waiting for this one forever.
    m_ab = nullptr;
  } else {
    m_ab = host::DownloadHandlerAssetBundle::GetContent(*request);
  }
  Complete();
}

void ABLoadElement::LoadEleament_LoadFromFile() {
  m_ab = host::AssetBundle::LoadFromFile(m_strPath);
  Complete();
}

void ABLoadElement::Complete() {
  if (m_fnCompletePre) m_fnCompletePre(m_strPath);
  FuncSendDelegate();
  if (m_fnCompleteAfter) m_fnCompleteAfter(m_strPath);
}

void ABLoadElement::FuncSendDelegate() {
  // A callback may request more bundles; it must not see the list move.
  const auto callbacks = m_lstFnComplete;
  try {
    for (size_t i = 0; i < callbacks.size(); ++i) {
      TCK::CHECK(static_cast<bool>(callbacks[i]),
                 " Count:" + std::to_string(callbacks.size()) + " i:" + std::to_string(i));
      callbacks[i](m_strPath, m_ab);
    }
  } catch (const std::exception& e) {
    TCFC::TERRO(e.what());
  }
}

}  // namespace hybrid
