// How long hybrid-update waits on a server, and how it paces its attempts:
// the "transferLimits" object of the "deployment" object of the deployment
// settings file given with --settings (every key optional; seconds may have
// decimals):
//
//   {"deployment": {"transferLimits": {
//     "connectSeconds": 10,        from asking until the server's answer begins
//     "firstByteSeconds": 30,      from asking until the first byte of the body
//     "stallSeconds": 30,          files: no new byte for this long (fetch keeps
//                                  the resumable download's own 30-second rule)
//     "retryPauseSeconds": 1,      files: pause before the second attempt; it
//     "retryPauseMaxSeconds": 30   doubles with every further one, up to this
//   }}}
//
// A transfer that passes a limit is ended and counts as a failed attempt.
#pragma once

#include <string>

namespace hybrid_update {

struct TransferLimits {
  double connectSeconds = 10;
  double firstByteSeconds = 30;
  double stallSeconds = 30;
  double retryPauseSeconds = 1;
  double retryPauseMaxSeconds = 30;

  // The pause before attempt `attempt` (2 for the first retry).
  double PauseBefore(int attempt) const;
};

// Loads the deployment settings file (also the layer's own deployment
// values) and its limits; false with a one-line `error` when the file cannot
// be read or a value is wrong. An empty path keeps the defaults.
bool LoadTransferLimits(const std::string& settingsFile, TransferLimits& out, std::string& error);

}  // namespace hybrid_update
