// The board's HTTP for the tool: the game's own client (platform/http.h: libcurl on Linux,
// WinHTTP on Windows) in http_client.cpp, or none where the tool runs without sockets
// (http_none.cpp, the web build under node).
#pragma once

#include <string>

namespace tool {

struct HttpReply {
  int status = 0;      // 0: no answer, `error` says why
  std::string body;
  int retryAfter = -1;  // seconds from a Retry-After header, -1 without one
  std::string error;
};

// Whether this build can reach a board at all.
bool HttpAvailable();

// POSTs a JSON body to an http:// or https:// address and waits for the answer.
HttpReply PostJson(const std::string& url, const std::string& body);

}  // namespace tool
