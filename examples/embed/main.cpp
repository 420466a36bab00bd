// A game team's smallest program on the installed package: a host engine on
// a manual clock runs a few frames, and the layer decides which versions of
// a version list an installation at 1.0.0 still needs.
#include <iostream>
#include <string>
#include <vector>

#include "host/core/engine.h"
#include "host/time/clock.h"
#include "hybrid/update/batch/al_update_utils.h"

int main() {
  host::ManualClock clock;
  host::Engine engine(clock);
  engine.StepFrames(3);

  const std::vector<std::string> lines =
      hybrid::ALUpdateUtils::ParseVersionList("1.0.1|100\r\n1.0.2|200\r\n1.0.3|300\r\n");
  const std::vector<std::string> needed = hybrid::ALUpdateUtils::ParseNeedUpdateVersion(lines, "1.0.0", "1.0.2");

  std::cout << "frames=" << engine.time().frameCount << " needed=";
  for (std::size_t i = 0; i < needed.size(); ++i) std::cout << (i ? "," : "") << needed[i];
  std::cout << "\n";
  return engine.time().frameCount == 3 && needed == std::vector<std::string>{"1.0.1", "1.0.2"} ? 0 : 1;
}
