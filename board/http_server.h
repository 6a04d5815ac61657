// The HTTP layer: connections live on a few event threads (Boost.Beast over Asio), so an idle
// or slow client costs a socket and a few kilobytes, never a thread. A request is handed on
// only once its head and body are whole, to a handler on the event thread (answers that never
// wait) or on the handlers' pool (anything that asks the store or waits for a re-run). It knows
// nothing of runs or boards: routes, bounds and deadlines only.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace board {

struct HttpRequest {
  std::string method;  // GET, POST, ...
  std::string path;    // percent-decoded, without the query
  std::map<std::string, std::string> query;  // decoded; the last of a name given twice
  std::string body;
  std::string remote;  // the client's address, as text
  std::string contentType;

  bool Has(const std::string& name) const { return query.count(name) != 0; }
  std::string Param(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::string type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string file;  // when not empty, the body is this file's bytes, streamed from the disk

  void Set(int code, std::string text, std::string contentType) {
    status = code;
    body = std::move(text);
    type = std::move(contentType);
  }
  void Header(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
};

using HttpHandler = std::function<void(const HttpRequest&, HttpResponse&)>;

// Where a handler runs: on the event thread, for answers that never wait (health, a page
// compiled in, a file), or on the pool, for anything that asks the store or a re-run.
enum class RunOn { kEvent, kPool };

// Paths to handlers: exact paths, and prefixes that take everything under them (the longest
// first). A path with handlers for other methods only is answered 405 with Allow.
class HttpRoutes {
 public:
  void Exact(const std::string& method, const std::string& path, HttpHandler handler, RunOn on);
  void Prefix(const std::string& method, const std::string& prefix, HttpHandler handler, RunOn on);

  struct Found {
    const HttpHandler* handler = nullptr;  // null: none for this method
    RunOn on = RunOn::kPool;
    std::string allow;  // the methods the path takes, when it takes any
  };
  Found Find(const std::string& method, const std::string& path) const;

 private:
  struct Route {
    std::map<std::string, std::pair<HttpHandler, RunOn>> methods;
  };
  std::map<std::string, Route> exact_;
  std::vector<std::pair<std::string, Route>> prefixes_;  // longest first
};

struct HttpLimits {
  std::size_t bodyBytes = 64 * 1024;
  std::size_t headBytes = 16 * 1024;
  std::size_t pathBytes = 512;
  std::chrono::milliseconds idle{5000};      // keep-alive: from the last answer to the next request's first byte
  std::chrono::milliseconds head{5000};      // from a request's first byte to the end of its head (TLS handshake too)
  std::chrono::milliseconds body{10000};     // from the end of the head to the body's last byte
  std::chrono::milliseconds write{10000};    // for an answer to be taken by the client
  std::chrono::milliseconds answer{5000};    // from a whole request to its answer, for the store's work
  std::size_t perAddress = 256;              // open connections from one address; 0: no cap
};

// How the board writes what the layer itself answers (404, 405, 413, 503 ...), and what a
// handler's exception becomes.
struct HttpAnswers {
  std::function<void(const HttpRequest&, HttpResponse&, int status, const std::string& why)> refuse;
  std::function<void(const HttpRequest&, HttpResponse&, std::exception_ptr)> failed;
};

class HttpServer {
 public:
  // `events` threads for the connections; `handlers` threads for RunOn::kPool, with up to
  // `waiting` requests queued for them (beyond: 503 at once).
  HttpServer(const HttpRoutes& routes, HttpAnswers answers, HttpLimits limits, unsigned events,
             unsigned handlers, std::size_t waiting);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // https with this certificate chain and key (PEM files); false with `why` when they do not load.
  bool UseTls(const std::string& certificate, const std::string& key, std::string* why);
  // Opens the listening socket, never shared with another process; false with the system's
  // reason in `why`.
  bool Listen(const std::string& host, int port, std::string* why);
  // Serves until SIGINT or SIGTERM.
  void Run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace board
