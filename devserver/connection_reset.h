// Resets one TCP connection of this process: the fault "reset after N bytes"
// of the development server.
//
// The connection is found by its ports (the server's local port and the
// client's port). Before the reset the bytes already written are given a
// moment (up to about a second) to be acknowledged by the peer, so that the
// client really holds the N bytes when the reset reaches it; then the socket
// is disconnected with a reset (RST), not a normal close. The descriptor
// itself stays open for its owner (the HTTP library) to close. Linux only;
// any thread.
#pragma once

#include <functional>

namespace devserver {

// False when no such connection was found (the caller then just drops it).
// `cancelled` is polled while waiting for the acknowledgement.
bool ResetConnection(int localPort, int remotePort, const std::function<bool()>& cancelled);

}  // namespace devserver
