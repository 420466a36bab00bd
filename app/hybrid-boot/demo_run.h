// hybrid-boot --demo: a deployment of the demo content in a private
// temporary folder (removed on every exit, Ctrl-C included), served by a
// development server inside the process on an ephemeral port, and the
// player run against it up to the game state.
//
// The deployment is made from the demo content folder (HYBRID_DEMO_DIR, else
// the source tree's demo/, else share/hybrid-startup/demo beside the
// program's folder):
//   data/                     copied as the data folder
//   builds/<version>/         full resource builds; the oldest is packaged
//                             (hybrid-publish package), all are released
//                             into the server tree (hybrid-publish release
//                             --zip)
//   server/                   copied over the server tree (AtuditMode.txt)
//   serverini.txt             the Update.ini / Notice.ini template
//                             (hybrid-publish serverini, with ${HOST} the
//                             server's address)
//   signing.key               signs the hot-code files when present
// The core's addresses are pointed at the server (--set may change them).
#pragma once

#include "command_line.h"

namespace hybrid_boot {

int RunDemo(const Options& options);

}  // namespace hybrid_boot
