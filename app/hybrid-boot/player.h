// One run of the start-up flow: the host engine on the deployment's folders,
// the empty start scene, the whole flow, until the --exit-at slot, a quit,
// an install hand-off or the time limit.
#pragma once

#include <functional>
#include <string>

#include "command_line.h"

namespace hybrid_boot {

// Runs the flow; answers the exit code. `onReady` (optional) runs once the
// engine exists, before the first frame.
int RunPlayer(const Options& options, std::function<void()> onReady = {});

// The part of a --set value after "=", as the JSON the field reads: a JSON
// literal (true, 5, "text") when it parses as one, else the text itself.
std::string SetValueJson(const std::string& value);

}  // namespace hybrid_boot
