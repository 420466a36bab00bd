/*
 * Keeps textures by kind and loads the login images in a routine. LoadLoginTexture starts the
 * fetch; when it ends, the routine records the end, then stores the texture and sets its flag on
 * success.
 */
#include "hybrid/screens/splash/app_game_texture.h"

#include "hybrid/foundation/log/tck.h"
#include "hybrid/screens/splash/stream_image.h"
#include "hybrid/update/paths/cres_path.h"

namespace hybrid {

void CAppGameTexture::Awake() { StoreIfEmpty(this); }

void CAppGameTexture::OnDestroy() { CheckedDestroy(this); }

void CAppGameTexture::AddGameTexture(EM_GameTexture eType, std::shared_ptr<host::Texture2D> texture) {
  // try_emplace leaves a held entry alone, so replacing an image takes a ClearGameTexture first.
  m_mLoadTexture.try_emplace(eType, std::move(texture));
}

std::shared_ptr<host::Texture2D> CAppGameTexture::GetGameTexture(EM_GameTexture eType) const {
  auto it = m_mLoadTexture.find(eType);
  return it == m_mLoadTexture.end() ? nullptr : it->second;
}

void CAppGameTexture::ClearGameTexture() {
  m_mLoadTexture.clear();
  m_bLoadLoginBG = false;
  m_bLoadLoginLogo = false;
  m_ended.clear();
}

void CAppGameTexture::LoadLoginTexture(const std::string& strPathFile, EM_GameTexture emType) {
  // Forgets an earlier load's end, so a waiter does not mistake it for this one's.
  m_ended.erase(emType);
  StartCoroutine(CoLoadLogin_WWW(strPathFile, emType));
}

host::Routine CAppGameTexture::CoLoadLogin_WWW(std::string strPathFile, EM_GameTexture emType) {
  auto result = std::make_shared<StreamImageResult>();
  TCK::TINFO(CResPath::GetStream_LocalPath(strPathFile));
  co_yield FetchStreamImage(strPathFile, result);
  // Marked before the failure test, so failed loads count as ended. No yield follows, so other
  // routines see mark and flag together.
  m_ended.insert(emType);
  if (result->LogFailure()) co_return;
  AddGameTexture(emType, result->texture);
  if (emType == EM_GameTexture::LoginBG) m_bLoadLoginBG = true;
  if (emType == EM_GameTexture::LoginLogo) m_bLoadLoginLogo = true;
}

}  // namespace hybrid
