// The HTTP server with bounds of its own on what one request may cost: the library reads
// any number of header lines and waits on a trickling sender as long as each byte comes
// within the read timeout, so each request here gets a budget of bytes and of time.
#pragma once

#include <httplib.h>

#include <cstddef>

namespace board {

class GuardedServer : public httplib::Server {
 public:
  // A request's head and body together, and the seconds from its first byte to its last.
  static constexpr std::size_t kRequestBytes = 64 * 1024 + 16 * 1024;
  static constexpr int kRequestSeconds = 10;

  // Lets this many connections wait to be accepted (the library asks the system for 5): a
  // burst of clients waits its turn instead of being refused.
  bool WidenBacklog(int connections);

 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace board
