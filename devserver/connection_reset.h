// Resets one TCP connection of the development server: the fault "reset
// after N bytes".
//
// The connection is the server's own socket of the request being answered
// (OwnSocketServer hands it to the request's thread). Before the reset the
// bytes already written are given a moment (up to about a second) to be
// acknowledged by the peer, so that the client really holds the N bytes when
// the reset reaches it; then the socket is disconnected with a reset (RST),
// not a normal close. The descriptor itself stays open for its owner (the
// HTTP library's connection loop) to close. Linux only; the thread that
// serves the connection.
#pragma once

#include <functional>

namespace devserver {

// False for an invalid descriptor (the caller then just drops the body).
// `cancelled` is polled while waiting for the acknowledgement.
bool ResetConnection(int socket, const std::function<bool()>& cancelled);

}  // namespace devserver
