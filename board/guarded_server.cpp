#include "board/guarded_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

namespace board {

namespace {

using Clock = std::chrono::steady_clock;

// A connection's socket as the library reads it, buffered, with a budget per request.
class BudgetStream : public httplib::Stream {
 public:
  BudgetStream(int sock, int readSeconds, int writeSeconds)
      : sock_(sock), readMs_(readSeconds * 1000), writeMs_(writeSeconds * 1000) {}

  // The next request starts: a fresh budget.
  void NextRequest() {
    left_ = GuardedServer::kRequestBytes;
    deadline_ = Clock::now() + std::chrono::seconds(GuardedServer::kRequestSeconds);
  }

  // Waits for a first byte of the next request for up to `ms`.
  bool Waiting(int ms) { return at_ < end_ || (Flush() && Poll(POLLIN, ms)); }

  bool is_readable() const override { return at_ < end_ || Poll(POLLIN, ReadWait()); }
  bool is_writable() const override { return Poll(POLLOUT, writeMs_); }

  // True once a request ran out of its budget: the connection is closed after it.
  bool Spent() const { return spent_; }

  ssize_t read(char* ptr, std::size_t size) override {
    if (left_ == 0) {
      spent_ = true;
      return -1;
    }
    if (at_ == end_) {
      // The clock is read only here: a slow sender comes back to the socket for every byte.
      if (Clock::now() >= deadline_) {
        spent_ = true;
        return -1;
      }
      // What has arrived is taken at once; poll only for what has not.
      ssize_t n = ::recv(sock_, buffer_, sizeof buffer_, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!Flush() || !Poll(POLLIN, ReadWait())) {
          spent_ = true;
          return -1;
        }
        n = ::recv(sock_, buffer_, sizeof buffer_, 0);
      }
      if (n <= 0) return n;
      at_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min({size, end_ - at_, left_});
    std::copy(buffer_ + at_, buffer_ + at_ + n, ptr);
    at_ += n;
    left_ -= n;
    return static_cast<ssize_t>(n);
  }

  // A response's head is held back to leave with its body: one segment and one call in place of
  // two. Whatever is held goes before the stream waits for the client, and after each request.
  ssize_t write(const char* ptr, std::size_t size) override {
    if (held_.size() + size <= kHeld) {
      held_.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    return Flush(ptr, size) ? static_cast<ssize_t>(size) : -1;
  }

  // Sends what is held, then `size` bytes more; false once the client stops taking them.
  bool Flush(const char* more = nullptr, std::size_t size = 0) {
    iovec parts[2] = {{held_.data(), held_.size()}, {const_cast<char*>(more), size}};
    iovec* at = held_.empty() ? parts + 1 : parts;
    std::size_t count = static_cast<std::size_t>(parts + 2 - at);
    while (count > 0 && at->iov_len == 0) ++at, --count;
    while (count > 0) {
      msghdr m{};
      m.msg_iov = at;
      m.msg_iovlen = count;
      const ssize_t n = ::sendmsg(sock_, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || !Poll(POLLOUT, writeMs_)) {
          held_.clear();
          return false;
        }
        continue;
      }
      std::size_t sent = static_cast<std::size_t>(n);
      while (count > 0 && sent >= at->iov_len) sent -= at->iov_len, ++at, --count;
      if (count > 0) {
        at->iov_base = static_cast<char*>(at->iov_base) + sent;
        at->iov_len -= sent;
      }
    }
    held_.clear();
    return true;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  int ReadWait() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, readMs_));
  }

  bool Poll(short events, int ms) const {
    pollfd p{sock_, events, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & (events | POLLHUP)) != 0;
  }

  template <typename Name>
  void Address(Name name, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    port = 0;
    if (name(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      ip = host;
      port = std::atoi(serv);
    }
  }

  static constexpr std::size_t kHeld = 2048;
  int sock_;
  int readMs_, writeMs_;
  std::string held_;
  char buffer_[4096];
  std::size_t at_ = 0, end_ = 0;
  std::size_t left_ = GuardedServer::kRequestBytes;
  bool spent_ = false;
  Clock::time_point deadline_ = Clock::now();
};

}  // namespace

bool GuardedServer::WidenBacklog(int connections) {
  // listen() again on a listening socket sets its backlog anew.
  return svr_sock_ != INVALID_SOCKET && ::listen(svr_sock_, connections) == 0;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  BudgetStream stream(sock, static_cast<int>(read_timeout_sec_), static_cast<int>(write_timeout_sec_));
  bool ok = false;
  for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    if (!stream.Waiting(static_cast<int>(keep_alive_timeout_sec_ * 1000))) break;
    stream.NextRequest();
    bool closed = false;
    ok = process_request(stream, left == 1, closed, {});
    if (!stream.Flush()) ok = false;
    if (!ok || closed || stream.Spent()) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace board
