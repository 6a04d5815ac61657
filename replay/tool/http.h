// The board's HTTP, one request at a time: the platform's client (http_client.cpp: libcurl,
// WinHTTP), or none where the tool runs without sockets (http_none.cpp, the web build under
// node).
#pragma once

#include <string>

#include "platform/http.h"

namespace tool {

// Whether this build can reach a board at all.
bool HttpAvailable();

// POSTs a JSON body to `url` (http:// or https://) and waits for the answer.
http::Response PostJson(const std::string& url, const std::string& body);

}  // namespace tool
