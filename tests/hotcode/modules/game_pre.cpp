// A small code module for the hot-code tests: the first-pass game module.
// It brings one component type and answers which build of it is loaded.
#include <string>

#include "host/core/component.h"
#include "host/platform/log.h"

namespace hotcode_test_module {

class HotTestGamePre : public host::Component {
  HOST_COMPONENT(HotTestGamePre, host::Component)
};

// Says which build was loaded, through the program's log.
const bool kAnnounced =
    (host::Debug::Log("hotcode test module game_pre build " + std::to_string(HOTCODE_TEST_BUILD)), true);

}  // namespace hotcode_test_module

extern "C" int hotcode_test_game_pre_build() { return HOTCODE_TEST_BUILD; }
