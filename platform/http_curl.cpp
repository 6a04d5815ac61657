// One HTTP exchange with libcurl, for Linux.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/http_exchange.h"

namespace http {

namespace {

// State the callbacks share through their user pointer during one exchange. tooLong tells a body
// cut off at the size limit apart from other write errors.
struct Transfer {
  Response response;
  const std::atomic<bool>* stop;
  bool tooLong = false;
};

std::size_t Body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Returning fewer bytes than were given makes libcurl end the transfer with an error, which
  // Exchange turns into the over-1-MiB failure.
  if (t.response.body.size() + n > kMaxBody) {
    t.tooLong = true;
    return 0;
  }
  t.response.body.append(data, n);
  return n;
}

std::size_t Header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  constexpr char kName[] = "retry-after:";
  constexpr std::size_t kLength = sizeof kName - 1;
  // Each call is one header line, not NUL-terminated. Its first twelve characters are compared
  // without regard to case, and a later Retry-After line overwrites an earlier one.
  if (n > kLength) {
    bool same = true;
    for (std::size_t i = 0; i < kLength && same; ++i)
      same = std::tolower(static_cast<unsigned char>(data[i])) == kName[i];
    if (same) t.response.retryAfter = RetryAfterSeconds(data + kLength, n - kLength);
  }
  return n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return aborts the transfer, so setting `stop` ends it at the next progress call.
  return static_cast<Transfer*>(user)->stop->load() ? 1 : 0;
}

}  // namespace

Response Exchange(const Request& request, const std::atomic<bool>& stop) {
  static std::once_flag once;
  // curl_global_init is not thread-safe, so call_once runs it a single time, whichever thread gets
  // here first.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Transfer t{{}, &stop};
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    t.response.failure = "the HTTP client cannot start";
    return t.response;
  }
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: application/json");
  if (request.method == "POST") {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps only a pointer to the body, so `request` must outlive curl_easy_perform, as it
    // does here.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Only http and https are allowed, whatever the URL says.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // a worker thread: no SIGALRM for timeouts
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min(request.timeoutMs, 5000)));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  // Progress calls are off by default; turning them on lets Progress check `stop`.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "zorvan");
  // A board whose certificate a private authority signed: the bundle OpenSSL's own variable names.
  if (const char* authorities = std::getenv("SSL_CERT_FILE"); authorities != nullptr && authorities[0] != '\0')
    curl_easy_setopt(curl, CURLOPT_CAINFO, authorities);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // The status is read before cleanup frees the handle.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) {
    // Any libcurl failure, including the size limit and a stop, gives status 0 and no body, as
    // Response promises. An HTTP error status counts as a success here, with an empty failure.
    t.response.status = 0;
    t.response.body.clear();
    t.response.failure = t.tooLong ? "the answer is over 1 MiB" : curl_easy_strerror(code);
  } else {
    t.response.status = static_cast<int>(status);
  }
  return t.response;
}

}  // namespace http
