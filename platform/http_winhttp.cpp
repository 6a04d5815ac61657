// One HTTP exchange with WinHTTP, for Windows: a system DLL, nothing to ship beside the game.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <winhttp.h>

#include <string>
#include <algorithm>

#include "platform/http_exchange.h"

namespace http {

namespace {

// Converts in two passes: the first call only measures, the second fills the string it sized.
// Empty or unconvertible text gives an empty string.
std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// Reads GetLastError, so it must run straight after the failing WinHTTP call. Timeouts and refused
// connections get words; any other error gets its number.
std::string Failure(const char* what) {
  const DWORD error = GetLastError();
  if (error == ERROR_WINHTTP_TIMEOUT) return std::string(what) + ": timed out";
  if (error == ERROR_WINHTTP_CANNOT_CONNECT) return std::string(what) + ": cannot connect";
  return std::string(what) + ": WinHTTP error " + std::to_string(error);
}

// Closes a handle when the scope ends.
struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
};

}  // namespace

Response Exchange(const Request& request, const std::atomic<bool>& stop) {
  Response response;
  const std::wstring url = Wide(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 asks WinHttpCrackUrl for pointers into `url` itself, so `url` must outlive the
  // host and path copies taken below.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) {
    response.failure = "not a web address";
    return response;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                            std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  // Synchronous calls, each bounded by the timeouts; at the game's end the worker is left to
  // the process's exit rather than waited for (http_thread.cpp).
  (void)stop;
  Handle session{WinHttpOpen(L"zorvan", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0)};
  if (session.h == nullptr) {
    response.failure = Failure("the HTTP client cannot start");
    return response;
  }
  const int t = request.timeoutMs;
  // The resolve, send and receive limits are each the whole timeout, while connecting is capped at
  // 5 s. For example, 10000 ms gives a 5000 ms connect limit.
  WinHttpSetTimeouts(session.h, t, std::min(t, 5000), t, t);
  Handle connection{WinHttpConnect(session.h, host.c_str(), parts.nPort, 0)};
  // A failed connect skips opening the request, so the one check below covers both steps.
  Handle call{connection.h == nullptr ? nullptr
                  : WinHttpOpenRequest(connection.h, Wide(request.method).c_str(), path.c_str(),
                                       nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)};
  if (call.h == nullptr) {
    response.failure = Failure("the request cannot be made");
    return response;
  }
  const wchar_t* headers = L"Content-Type: application/json\r\nAccept: application/json\r\n";
  // An empty body sends no data. A headers length of -1 means the headers string is
  // null-terminated.
  void* body = request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data());
  const DWORD size = static_cast<DWORD>(request.body.size());
  if (!WinHttpSendRequest(call.h, headers, static_cast<DWORD>(-1), body, size, size, 0) ||
      !WinHttpReceiveResponse(call.h, nullptr)) {
    response.failure = Failure("no answer");
    return response;
  }
  DWORD status = 0;
  DWORD length = sizeof status;
  // WINHTTP_QUERY_FLAG_NUMBER returns the status as a DWORD; `status` stays 0 if the query fails.
  WinHttpQueryHeaders(call.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &length, WINHTTP_NO_HEADER_INDEX);
  wchar_t retry[32] = {};
  // One wchar_t is held back so the value always stays terminated. A value too long for the buffer
  // fails the query and leaves retryAfter as it was.
  DWORD retryBytes = sizeof retry - sizeof(wchar_t);
  if (WinHttpQueryHeaders(call.h, WINHTTP_QUERY_RETRY_AFTER, WINHTTP_HEADER_NAME_BY_INDEX, retry,
                          &retryBytes, WINHTTP_NO_HEADER_INDEX)) {
    std::string ascii;
    // Non-ASCII characters become '?', where RetryAfterSeconds stops reading digits.
    for (const wchar_t* c = retry; *c != 0; ++c) ascii += static_cast<char>(*c < 128 ? *c : '?');
    response.retryAfter = RetryAfterSeconds(ascii.data(), ascii.size());
  }
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(call.h, &available)) {
      response.failure = Failure("the answer was cut off");
      response.body.clear();
      return response;
    }
    if (available == 0) break;
    // Checked before reading, so the body never passes kMaxBody. For example, 1048000 bytes held
    // plus 1000 available is 1049000, over 1048576, so the exchange fails.
    if (response.body.size() + available > kMaxBody) {
      response.failure = "the answer is over 1 MiB";
      response.body.clear();
      return response;
    }
    const std::size_t at = response.body.size();
    response.body.resize(at + available);
    DWORD got = 0;
    if (!WinHttpReadData(call.h, response.body.data() + at, available, &got)) {
      response.failure = Failure("the answer was cut off");
      response.body.clear();
      return response;
    }
    // A read may return fewer bytes than were available, so the body is trimmed to what arrived.
    response.body.resize(at + got);
  }
  // Status is set only once the whole body has been read; every failure returns with the status
  // left as the default.
  response.status = static_cast<int>(status);
  return response;
}

}  // namespace http
