// HTTP requests that never hold up a frame: each is started and its answer picked up later,
// from a worker thread on a desktop (http_thread.cpp over http_curl.cpp or
// http_winhttp.cpp) and from the browser's fetch on the page (http_web.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace http {

// A board's address as the game (settings.ini's board, --board, ZORVAN_BOARD) and
// zorvan-replay submit take it: http:// or https://, a host (a name, an IPv4 address or an
// [IPv6] one), an optional port and path, no user or password; a query or fragment after
// the path is no part of it.
struct Address {
  std::string origin;  // scheme://host[:port] as written
  std::string host;    // without an IPv6 address's [ ]
  int port = 0;        // as given, else the scheme's: 80, 443
  std::string prefix;  // the path before the board's own (/api/...), without its last '/'

  // The address of the board's `path`, which begins with '/'.
  std::string Url(std::string_view path) const { return origin + prefix + std::string(path); }
};
// None, with `why`, for anything else: another scheme, a user, an empty host, a port outside
// 1 to 65535, a space, a character a URL has not, more than 2,000 characters.
std::optional<Address> ParseAddress(std::string_view text, std::string* why);

struct Request {
  std::string method = "GET";  // GET or POST
  std::string url;             // http:// or https://
  std::string body;            // sent as application/json when not empty
  int timeoutMs = 10000;       // the whole exchange, connection included
};

struct Response {
  int status = 0;          // the HTTP status; 0 when no answer came (`failure` says why)
  std::string body;        // at most 1 MiB; a longer answer is a failure
  int retryAfter = -1;     // seconds from a Retry-After header, -1 without one
  std::string failure;     // one line: no connection, timed out, ...
};

using Ticket = unsigned long;

// Queues a request; requests are made one at a time, in the order started.
Ticket Start(Request request);
// The answer once it is there, exactly once; none while the request is still under way.
std::optional<Response> Take(Ticket ticket);
// Requests started and not yet taken.
int Pending();

}  // namespace http
