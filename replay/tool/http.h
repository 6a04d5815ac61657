// The board's HTTP, one request at a time: cpp-httplib's client (http_client.cpp), or none
// where the tool runs without sockets (http_none.cpp, the web build under node).
#pragma once

#include <string>

namespace tool {

struct HttpReply {
  int status = 0;          // 0: no answer, `error` says why
  std::string body;
  std::string retryAfter;  // the Retry-After header, when given
  std::string error;
};

// Whether this build can reach a board at all.
bool HttpAvailable();

// POSTs a JSON body to http://host:port/path.
HttpReply PostJson(const std::string& host, int port, const std::string& path,
                   const std::string& body);

}  // namespace tool
