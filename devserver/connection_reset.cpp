#include "devserver/connection_reset.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace devserver {

bool ResetConnection(int socket, const std::function<bool()>& cancelled) {
  if (socket < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    int unacknowledged = 0;
    if (ioctl(socket, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) break;
    if (std::chrono::steady_clock::now() >= deadline || (cancelled && cancelled())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Zero linger makes any later close a reset too; the disconnect (connect
  // to AF_UNSPEC) sends the reset now and leaves the descriptor valid.
  const linger hard{1, 0};
  if (setsockopt(socket, SOL_SOCKET, SO_LINGER, &hard, sizeof hard) != 0) return false;
  sockaddr none{};
  none.sa_family = AF_UNSPEC;
  connect(socket, &none, sizeof none);
  return true;
}

}  // namespace devserver
