// A small code module for the hot-code tests: the main game module. Its
// component type is the one the tests create by name once it is loaded.
#include <string>

#include "host/core/component.h"
#include "host/platform/log.h"

namespace hotcode_test_module {

class HotTestGame : public host::Component {
  HOST_COMPONENT(HotTestGame, host::Component)

 public:
  void Awake() override { ++s_awakened; }
  static inline int s_awakened = 0;
};

// Says which build was loaded, through the program's log.
const bool kAnnounced =
    (host::Debug::Log("hotcode test module game build " + std::to_string(HOTCODE_TEST_BUILD)), true);

}  // namespace hotcode_test_module

extern "C" int hotcode_test_game_build() { return HOTCODE_TEST_BUILD; }
