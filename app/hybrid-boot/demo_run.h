// hybrid-boot --demo: a deployment of the demo content in a private
// temporary folder (removed on every exit, Ctrl-C included), served by a
// development server inside the process on an ephemeral port, and the
// player run against it up to the game state.
//
// The deployment is made from the demo content the build makes
// (demo/README.md; HYBRID_DEMO_DIR, else demo-content beside the program,
// else share/hybrid-startup/demo beside the program's folder): its data
// folder, the packaged files of 1.0.0 and the server tree up to the newest
// build, signed with the demo key the data folder's settings trust; the
// server version files are written again for this run's server
// (hybrid-publish serverini), and the core's addresses point at it (--set
// may change them).
#pragma once

#include "command_line.h"

namespace hybrid_boot {

int RunDemo(const Options& options);

}  // namespace hybrid_boot
