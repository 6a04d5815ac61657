#include "board/http_server.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "board/deadline.h"
#include "board/log.h"
#include "board/workers.h"

namespace board {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoded (and '+' as a space in a query); none for a '%' not followed by two hex digits.
std::optional<std::string> Decode(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += plusIsSpace && s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

// Splits a request target into its decoded path and query; false with the line when it is
// not one a client should send.
bool SplitTarget(std::string_view target, HttpRequest& req, std::string* why) {
  const std::size_t mark = target.find('?');
  const auto path = Decode(target.substr(0, mark), false);
  if (!path || path->empty() || (*path)[0] != '/') {
    *why = "the address is not a path";
    return false;
  }
  // A NUL ends a name for the system: a path holding one names some other file than it seems.
  if (path->find('\0') != std::string::npos) {
    *why = "the address holds a NUL";
    return false;
  }
  req.path = *path;
  if (mark == std::string_view::npos) return true;
  std::string_view query = target.substr(mark + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    const auto name = Decode(pair.substr(0, eq), true);
    const auto value = Decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!name || !value) {
      *why = "the address's query is not well formed";
      return false;
    }
    if (!name->empty()) req.query[*name] = *value;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return true;
}

std::string Reason(const boost::system::error_code& ec) {
  if (ec == net::error::address_in_use) return "address in use";
  if (ec == net::error::access_denied) return "permission denied";
  if (ec == boost::system::errc::address_not_available) return "no such address on this machine";
  std::string text = ec.message();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Open connections by address, so one client cannot take every socket the server has.
class Admission {
 public:
  explicit Admission(std::size_t most) : most_(most) {}
  bool Enter(const std::string& address) {
    std::lock_guard lock(mutex_);
    std::size_t& n = open_[address];
    if (most_ != 0 && n >= most_) return false;
    ++n;
    return true;
  }
  void Leave(const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(address);
    if (it != open_.end() && --it->second == 0) open_.erase(it);
  }

 private:
  const std::size_t most_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::size_t> open_;
};

// What every connection shares; it outlives them all.
struct Shared {
  Shared(const HttpRoutes& r, HttpAnswers a, HttpLimits l)
      : routes(r), answers(std::move(a)), limits(l), admission(l.perAddress) {}
  const HttpRoutes& routes;
  const HttpAnswers answers;
  const HttpLimits limits;
  Admission admission;
  std::atomic<std::size_t> open{0};
  std::unique_ptr<Workers> pool;
};

// One connection: plain TCP or TLS over it. Its steps run on its own strand, one at a time;
// a handler on the pool hands its answer back to the strand.
template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

 public:
  template <class... Args>
  Connection(Shared& shared, std::string address, Args&&... args)
      : shared_(shared), address_(std::move(address)), stream_(std::forward<Args>(args)...) {}

  ~Connection() {
    shared_.admission.Leave(address_);
    --shared_.open;
  }

  void Start() {
    if constexpr (kTls) {
      Lowest().expires_after(shared_.limits.head);
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (!ec) self->Wait();
                              });
    } else {
      Wait();
    }
  }

 private:
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

  // Between requests: the idle deadline runs until the next request's first byte.
  void Wait() {
    if (buffer_.size() > 0) return ReadHead();
    Lowest().expires_after(shared_.limits.idle);
    stream_.async_read_some(buffer_.prepare(1024), [self = this->shared_from_this()](
                                                       beast::error_code ec, std::size_t n) {
      if (ec) return;  // gone, or idle too long: the socket closes with the connection
      self->buffer_.commit(n);
      self->ReadHead();
    });
  }

  void ReadHead() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(shared_.limits.headBytes));
    parser_->body_limit(shared_.limits.bodyBytes);
    Lowest().expires_after(shared_.limits.head);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              self->HeadRead(ec);
                            });
  }

  void HeadRead(beast::error_code ec) {
    if (!parser_->get().target().empty()) {  // the answer's form (JSON under /api/) follows the path
      request_.method = std::string(parser_->get().method_string());
      const auto target = parser_->get().target();
      std::string ignored;
      if (target.size() <= shared_.limits.pathBytes)
        SplitTarget(std::string_view(target.data(), target.size()), request_, &ignored);
    }
    if (ec == http::error::body_limit)  // a declared length over the bound: before any of it is read
      return Refuse(413, "the request's body is over 64 KiB");
    if (ec == http::error::header_limit) return Refuse(431, "the request's head is over 16 KiB");
    if (ec) {
      // A client that went away or stalled gets no answer; one that sent what is not HTTP, 400.
      if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message)
        return Refuse(400, "a malformed request");
      return;
    }
    auto& head = parser_->get();
    const std::string_view target(head.target().data(), head.target().size());
    if (target.size() > shared_.limits.pathBytes) return Refuse(414, "the address is too long");
    std::string why;
    request_.query.clear();
    if (!SplitTarget(target, request_, &why)) return Refuse(400, why);
    if (parser_->is_done()) return Dispatch();
    const auto expect = head[http::field::expect];
    if (beast::iequals(expect, "100-continue")) {
      continue_.emplace(http::status::continue_, 11);
      Lowest().expires_after(shared_.limits.write);
      return http::async_write(stream_, *continue_,
                               [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (!ec) self->ReadBody();
                               });
    }
    ReadBody();
  }

  void ReadBody() {
    Lowest().expires_after(shared_.limits.body);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       self->BodyRead(ec);
                     });
  }

  void BodyRead(beast::error_code ec) {
    if (ec == http::error::body_limit) return Refuse(413, "the request's body is over 64 KiB");
    if (ec) {
      if (ec.category() == http::make_error_code(http::error::bad_chunk).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message)
        return Refuse(400, "a malformed request");
      return;  // gone, or too slow: closed with the connection
    }
    Dispatch();
  }

  void Dispatch() {
    Lowest().expires_never();
    auto& message = parser_->get();
    keepAlive_ = message.keep_alive();
    request_.body = std::move(message.body());
    request_.contentType = std::string(message[http::field::content_type]);
    request_.remote = address_;
    head_ = request_.method == "HEAD";
    const HttpRoutes::Found found = shared_.routes.Find(head_ ? "GET" : request_.method, request_.path);
    if (found.handler == nullptr) {
      if (found.allow.empty()) return Refuse(404, "no such page", false);
      HttpResponse res;
      shared_.answers.refuse(request_, res, 405, "not a method this address takes");
      res.Header("Allow", found.allow);
      return Write(std::move(res));
    }
    if (found.on == RunOn::kEvent) {
      HttpResponse res;
      Handle(*found.handler, res);
      return Write(std::move(res));
    }
    const Clock::time_point deadline = Clock::now() + shared_.limits.answer;
    const HttpHandler* handler = found.handler;
    auto self = this->shared_from_this();
    const bool queued = shared_.pool->TryPost([self, handler, deadline] {
      HttpResponse res;
      if (Clock::now() >= deadline) {
        self->Busy(res);  // waited its whole deadline for a thread
      } else {
        DeadlineScope scope(deadline);
        self->Handle(*handler, res);
      }
      net::post(self->stream_.get_executor(),
                [self, res = std::move(res)]() mutable { self->Write(std::move(res)); });
    });
    if (!queued) {
      HttpResponse res;
      Busy(res);
      Write(std::move(res));
    }
  }

  void Busy(HttpResponse& res) {
    shared_.answers.refuse(request_, res, 503, "the server is busy; try again shortly");
    res.Header("Retry-After", "2");
  }

  void Handle(const HttpHandler& handler, HttpResponse& res) {
    try {
      handler(request_, res);
    } catch (...) {
      res = HttpResponse{};
      shared_.answers.failed(request_, res, std::current_exception());
    }
  }

  // An answer the layer gives itself; after a refused head or body the rest of the request
  // cannot be told from the next one, so the connection closes after it.
  void Refuse(int status, const std::string& why, bool close = true) {
    HttpResponse res;
    shared_.answers.refuse(request_, res, status, why);
    close_ = close_ || close;
    Write(std::move(res));
  }

  template <class Body>
  void Fill(http::response<Body>& r, const HttpResponse& res) {
    r.result(static_cast<unsigned>(res.status));
    r.version(11);
    r.set(http::field::content_type, res.type);
    // No browser may guess another type than the one given (a text file run as a page).
    r.set("X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : res.headers) r.set(name, value);
    r.keep_alive(keepAlive_ && !close_);
  }

  void Write(HttpResponse res) {
    Lowest().expires_after(shared_.limits.write);
    const auto done = [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->Written(ec);
    };
    if (!res.file.empty()) {
      http::file_body::value_type file;
      beast::error_code ec;
      file.open(res.file.c_str(), beast::file_mode::scan, ec);
      if (!ec) {
        const std::uint64_t size = file.size();
        if (head_) {
          http::response<http::empty_body> r;
          Fill(r, res);
          r.content_length(size);
          return beast::async_write(stream_, http::message_generator(std::move(r)), done);
        }
        http::response<http::file_body> r;
        Fill(r, res);
        r.body() = std::move(file);
        r.content_length(size);
        return beast::async_write(stream_, http::message_generator(std::move(r)), done);
      }
      res = HttpResponse{};
      shared_.answers.refuse(request_, res, 404, "no such page");
    }
    http::response<http::string_body> r;
    Fill(r, res);
    const std::size_t size = res.body.size();
    if (!head_) r.body() = std::move(res.body);
    r.content_length(size);
    beast::async_write(stream_, http::message_generator(std::move(r)), done);
  }

  void Written(beast::error_code ec) {
    if (ec) return;
    if (close_ || !keepAlive_) return Close();
    parser_.reset();
    continue_.reset();
    request_ = HttpRequest{};
    head_ = false;
    if (buffer_.size() == 0) buffer_.shrink_to_fit();  // an idle connection keeps no buffer
    Wait();
  }

  // Stops sending, then reads what the client still sends for a moment, so that closing does
  // not reset the connection before the client has read the answer.
  void Close() {
    if constexpr (kTls) {
      Lowest().expires_after(std::chrono::seconds(2));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    } else {
      beast::error_code ignored;
      Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
      Lowest().expires_after(std::chrono::seconds(2));
      Drain();
    }
  }

  void Drain() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this()](
                                                       beast::error_code ec, std::size_t) {
      if (!ec) self->Drain();
    });
  }

  Shared& shared_;
  const std::string address_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::empty_body>> continue_;
  HttpRequest request_;
  bool keepAlive_ = false;
  bool close_ = false;
  bool head_ = false;
};

using PlainConnection = Connection<beast::tcp_stream>;
using TlsConnection = Connection<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace

std::string HttpRequest::Param(const std::string& name) const {
  const auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

void HttpRoutes::Exact(const std::string& method, const std::string& path, HttpHandler handler, RunOn on) {
  exact_[path].methods[method] = {std::move(handler), on};
}

void HttpRoutes::Prefix(const std::string& method, const std::string& prefix, HttpHandler handler,
                        RunOn on) {
  auto it = std::find_if(prefixes_.begin(), prefixes_.end(), [&](const auto& p) { return p.first == prefix; });
  if (it == prefixes_.end()) {
    prefixes_.emplace_back(prefix, Route{});
    std::sort(prefixes_.begin(), prefixes_.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    it = std::find_if(prefixes_.begin(), prefixes_.end(), [&](const auto& p) { return p.first == prefix; });
  }
  it->second.methods[method] = {std::move(handler), on};
}

HttpRoutes::Found HttpRoutes::Find(const std::string& method, const std::string& path) const {
  const auto answer = [&](const Route& route) {
    Found found;
    const auto m = route.methods.find(method);
    if (m != route.methods.end()) {
      found.handler = &m->second.first;
      found.on = m->second.second;
    }
    for (const auto& [name, _] : route.methods) {
      found.allow += (found.allow.empty() ? "" : ", ") + name;
      if (name == "GET") found.allow += ", HEAD";
    }
    return found;
  };
  if (const auto it = exact_.find(path); it != exact_.end()) return answer(it->second);
  Found other;  // a prefix that takes the path for other methods only
  for (const auto& [prefix, route] : prefixes_) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    Found found = answer(route);
    if (found.handler != nullptr) return found;
    if (other.allow.empty()) other = found;
  }
  return other;
}

struct HttpServer::Impl {
  Impl(const HttpRoutes& routes, HttpAnswers answers, HttpLimits limits, unsigned events)
      : shared(routes, std::move(answers), limits), ioc(static_cast<int>(events)), events(events) {}

  void Accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors, most likely: the waiting clients stay in the backlog meanwhile.
        const auto now = Clock::now();
        if (now - warned > std::chrono::seconds(10)) {
          warned = now;
          Log("cannot take a connection: " + Reason(ec));
        }
        backoff.expires_after(std::chrono::milliseconds(50));
        backoff.async_wait([this](beast::error_code) { Accept(); });
        return;
      }
      Admit(std::move(socket));
      Accept();
    });
  }

  void Admit(tcp::socket socket) {
    beast::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) return;
    std::string address = peer.address().to_string();
    if (shared.open.load() >= mostOpen || !shared.admission.Enter(address)) {
      TurnAway(socket);
      return;
    }
    ++shared.open;
    socket.set_option(tcp::no_delay(true), ec);
    if (tls)
      std::make_shared<TlsConnection>(shared, std::move(address), std::move(socket), *tls)->Start();
    else
      std::make_shared<PlainConnection>(shared, std::move(address), std::move(socket))->Start();
  }

  // One short answer without waiting for the client, then the socket closes.
  void TurnAway(tcp::socket& socket) {
    if (!tls) {
      static const std::string kBusy = [] {
        const std::string body = "too many connections from one address; try again later\n";
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
               "X-Content-Type-Options: nosniff\r\nRetry-After: 10\r\nConnection: close\r\n"
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      }();
      [[maybe_unused]] const auto sent =
          ::send(socket.native_handle(), kBusy.data(), kBusy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    beast::error_code ignored;
    socket.close(ignored);
  }

  Shared shared;
  std::optional<ssl::context> tls;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  net::steady_timer backoff{ioc};
  Clock::time_point warned{};
  std::size_t mostOpen = 1024;
  unsigned events;
};

HttpServer::HttpServer(const HttpRoutes& routes, HttpAnswers answers, HttpLimits limits,
                       unsigned events, unsigned handlers, std::size_t waiting)
    : impl_(std::make_unique<Impl>(routes, std::move(answers), limits, std::max(1u, events))) {
  impl_->shared.pool = std::make_unique<Workers>(handlers, waiting, "board-http");
}

HttpServer::~HttpServer() { impl_->shared.pool.reset(); }

bool HttpServer::UseTls(const std::string& certificate, const std::string& key, std::string* why) {
  try {
    ssl::context context(ssl::context::tls_server);
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                        ssl::context::single_dh_use);
    context.use_certificate_chain_file(certificate);
    context.use_private_key_file(key, ssl::context::pem);
    impl_->tls.emplace(std::move(context));
    return true;
  } catch (const boost::system::system_error& e) {
    *why = Reason(e.code());
    return false;
  }
}

bool HttpServer::Listen(const std::string& host, int port, std::string* why) {
  // Each connection is a descriptor: the server takes all its hard limit allows, and keeps
  // some for the database and the files it serves.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    if (files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max;
      setrlimit(RLIMIT_NOFILE, &files);
      getrlimit(RLIMIT_NOFILE, &files);
    }
    const rlim_t reserve = 256;
    impl_->mostOpen = files.rlim_cur > 2 * reserve ? static_cast<std::size_t>(files.rlim_cur - reserve)
                                                   : static_cast<std::size_t>(files.rlim_cur / 2);
  }
  beast::error_code ec;
  tcp::resolver resolver(impl_->ioc);
  const auto found = resolver.resolve(host, std::to_string(port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || found.empty()) {
    *why = ec ? Reason(ec) : "no such address";
    return false;
  }
  const tcp::endpoint endpoint = *found.begin();
  tcp::acceptor& a = impl_->acceptor;
  a.open(endpoint.protocol(), ec);
  // SO_REUSEADDR only lets a restarted server bind past its old connections' TIME_WAIT; two
  // listeners on one port would need SO_REUSEPORT, which is never set.
  if (!ec) a.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  // As long a line of waiting connections as the system allows: a burst of clients waits for
  // its turn instead of being dropped.
  if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    *why = Reason(ec);
    beast::error_code ignored;
    a.close(ignored);
    return false;
  }
  return true;
}

void HttpServer::Run() {
  net::signal_set signals(impl_->ioc, SIGINT, SIGTERM);
  signals.async_wait([this](beast::error_code, int) {
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    impl_->ioc.stop();
  });
  impl_->Accept();
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < impl_->events; ++i)
    threads.emplace_back([this] {
      pthread_setname_np(pthread_self(), "board-event");
      impl_->ioc.run();
    });
  pthread_setname_np(pthread_self(), "board-event");
  impl_->ioc.run();
  for (auto& t : threads) t.join();
  // The handlers in hand finish while what they use is still there; their answers go to a
  // stopped loop and are dropped with it.
  impl_->shared.pool.reset();
}

}  // namespace board
