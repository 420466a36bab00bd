/*
 * Pulls the headers of the scene component classes into one unit, so that their registrations come
 * with it, and then looks the names up in the component registry. Calling the function makes the
 * linker keep this unit even when it sits in a static library. A new scene component needs its
 * header here, and its name in the list if it is to be counted.
 */
#include "hybrid/startup/startup_scene_types.h"

#include "host/ui/ui_button.h"
#include "host/ui/ui_camera.h"
#include "host/ui/ui_grid.h"
#include "host/ui/ui_label.h"
#include "host/ui/ui_panel.h"
#include "host/ui/ui_progress_bar.h"
#include "host/ui/ui_root.h"
#include "host/ui/ui_sprite.h"
#include "host/ui/ui_texture.h"
#include "host/ui/ui_tween.h"
#include "host/ui/ui_widget.h"
#include "hybrid/bundles/ab_create_object.h"
#include "hybrid/bundles/ab_load_mgr.h"
#include "hybrid/bundles/ab_load_resource.h"
#include "hybrid/bundles/al_build_asset_node.h"
#include "hybrid/bundles/c_effect_render_q.h"
#include "hybrid/channel/sdk/channel_global_split.h"
#include "hybrid/channel/sdk/channel_imp_hybrid_pre.h"
#include "hybrid/managed_assets/coroutine/coroutine_root.h"
#include "hybrid/screens/adaptation/iphonex_setting.h"
#include "hybrid/screens/adaptation/screen_autorotate_mgr.h"
#include "hybrid/screens/msgbox/ui_msgbox_static.h"
#include "hybrid/screens/msgbox/ui_waiting_static.h"
#include "hybrid/screens/splash/app_game_texture.h"
#include "hybrid/screens/splash/ui_loading_static.h"
#include "hybrid/screens/splash/ui_splash.h"
#include "hybrid/startup/app_core.h"
#include "hybrid/startup/empty_start_game.h"
#include "hybrid/startup/game_state_split.h"
#include "hybrid/update/manager/ab_update_manager.h"

namespace hybrid {

int LinkStartupSceneTypes() {
  static const char* const kTypes[] = {
      "UIRoot", "UICamera", "UIPanel", "UILabel", "UITexture", "UISprite", "UIButton", "UIGrid", "UIProgressBar",
      "CUISplash", "CUILoading_Static", "CUIMsgBox_Static", "CUIWaiting_Static", "CAppGameTexture", "CAppCore",
      "CEmptyStartGame", "CGameStateSplit", "ABUpdateManager", "CChannelGlobal_Split",
      "ABLoadResource", "ABLoadMgr", "ABCreateObject", "ALBuildAssetNode", "CEffectRenderQ"};
  // A name the registry does not know lowers the count and raises no error. The list holds 24
  // names, so a result of 23 means that one of them was not registered.
  int n = 0;
  for (const char* t : kTypes)
    if (host::ComponentRegistry::Find(t) != nullptr) ++n;
  return n;
}

}  // namespace hybrid
