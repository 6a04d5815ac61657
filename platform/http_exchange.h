// One whole HTTP exchange, blocking: each desktop system's client supplies it
// (http_curl.cpp, http_winhttp.cpp), and the worker of http_thread.cpp calls it.
#pragma once

#include <atomic>

#include "platform/http.h"

namespace http {

// Makes the request and waits for its answer, its timeout, or `stop` turning true (then
// soon after, with a failure).
Response Exchange(const Request& request, const std::atomic<bool>& stop);

// Parses a Retry-After header's value: delay-seconds only, else -1.
int RetryAfterSeconds(const char* value, std::size_t size);

constexpr std::size_t kMaxBody = 1 << 20;

}  // namespace http
