// The demo's first-pass game module (GamePre): loaded before the main game
// module; it says so in the log, so a run shows both modules taking part.
#include "host/core/component.h"
#include "hybrid/foundation/log/tcfc.h"

namespace demo_game {

// A marker component of the first-pass module; nothing in the start-up
// scenes uses it.
class CDemoGamePre : public host::Component {
  HOST_COMPONENT(CDemoGamePre, host::Component)
};

namespace {
const bool g_loaded = [] {
  hybrid::TCFC::TINFO("GamePre: the first-pass game module is loaded");
  return true;
}();
}  // namespace

}  // namespace demo_game
