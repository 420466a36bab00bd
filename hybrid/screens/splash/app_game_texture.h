// CAppGameTexture: the login background and logo, loaded once during the
// splash and kept by kind for the game's later login screen.
//
// Inst() answers the component found in the loaded scenes, or one made on a
// new root object "CAppGameTexture". AddGameTexture keeps the first image of
// a kind; GetGameTexture answers null for a kind not held; ClearGameTexture
// drops all and clears both flags.
//
// LoadLoginTexture starts a routine on the component that fetches the image
// (FetchStreamImage) and, on success, adds it and sets m_bLoadLoginBG or
// m_bLoadLoginLogo. A failed fetch is written to the console and leaves the
// flag unset; LoadEnded tells whoever waits for the flag that no image is
// coming. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "host/assets/asset.h"
#include "host/core/component.h"
#include "host/routine/routine.h"
#include "hybrid/foundation/singletons/inst_accessors.h"

namespace hybrid {

enum class EM_GameTexture { Splash = 0, EF = 1, Loading = 2, LoginBG = 3, LoginLogo = 4 };

class CAppGameTexture : public host::Component, public FoundOrMadeComponentInst<CAppGameTexture, "CAppGameTexture"> {
  HOST_COMPONENT(CAppGameTexture, host::Component)

 public:
  std::map<EM_GameTexture, std::shared_ptr<host::Texture2D>> m_mLoadTexture;
  bool m_bLoadLoginBG = false;
  bool m_bLoadLoginLogo = false;

  void AddGameTexture(EM_GameTexture eType, std::shared_ptr<host::Texture2D> texture);
  std::shared_ptr<host::Texture2D> GetGameTexture(EM_GameTexture eType) const;
  void ClearGameTexture();
  void LoadLoginTexture(const std::string& strPathFile, EM_GameTexture emType);

  // True once a load of this kind started by LoadLoginTexture has ended,
  // whether it brought an image or not.
  bool LoadEnded(EM_GameTexture eType) const { return m_ended.count(eType) != 0; }

  void Awake() override;
  void OnDestroy() override;

 private:
  host::Routine CoLoadLogin_WWW(std::string strPathFile, EM_GameTexture emType);
  std::set<EM_GameTexture> m_ended;
};

}  // namespace hybrid
