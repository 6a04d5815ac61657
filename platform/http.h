// HTTP requests that never hold up a frame: each is started and its answer picked up later,
// from a worker thread on a desktop (http_thread.cpp over http_curl.cpp or
// http_winhttp.cpp) and from the browser's fetch on the page (http_web.cpp).
#pragma once

#include <optional>
#include <string>

namespace http {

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
