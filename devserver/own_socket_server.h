// OwnSocketServer: the HTTP library's server with its connection loop run
// here, so that the socket of the request being answered is known to the
// thread answering it (CurrentConnectionSocket()). The development server
// needs it to reset a connection (a fault switch) through its own handle,
// never by searching the process's descriptors, which would touch the
// sockets of clients in the same process.
//
// The loop is the library's: wait (up to the keep-alive time-out, in short
// slices, ending when the server stops) for the next request, answer it,
// at most the keep-alive count of requests, then shut the socket down and
// close it. Linux.
#pragma once

#include <httplib.h>

namespace devserver {

class OwnSocketServer final : public httplib::Server {
 public:
  // The socket of the connection this thread is answering; -1 elsewhere.
  static int CurrentConnectionSocket();

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool WaitForRequest(socket_t sock) const;
};

}  // namespace devserver
