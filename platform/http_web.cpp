// Requests on the page: the browser's fetch, whose answer the page keeps until the game
// takes it on a later frame; nothing waits.
#include <emscripten.h>

#include <cstdlib>
#include <cstring>

#include "platform/http.h"

namespace {

EM_JS(void, FetchStart, (int ticket, const char* method, const char* url, const char* body,
                         int timeoutMs), {
  const answers = Module['zorvanHttp'] = Module['zorvanHttp'] || {};
  const init = {method: UTF8ToString(method), headers: {'Accept': 'application/json'}};
  const text = UTF8ToString(body);
  if (text.length > 0) {
    init.body = text;
    init.headers['Content-Type'] = 'application/json';
  }
  const controller = new AbortController();
  init.signal = controller.signal;
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  fetch(UTF8ToString(url), init)
    .then(async reply => {
      const answer = await reply.text();
      const retry = parseInt(reply.headers.get('Retry-After') || "", 10);
      answers[ticket] = {status: reply.status, body: answer, retry: retry >= 0 ? retry : -1,
                         failure: ""};
    })
    .catch(error => {
      answers[ticket] = {status: 0, body: "", retry: -1,
                         failure: error.name === 'AbortError' ? 'timed out' : String(error.message || error)};
    })
    .finally(() => clearTimeout(timer));
});

// The answer's fields as one allocation: status, Retry-After, failure and body, each of the
// first three ended by a line break; 0 while none. (No backslash escapes in here: the macro
// passes them on raw.)
EM_JS(char*, FetchTake, (int ticket), {
  const answers = Module['zorvanHttp'] || {};
  const a = answers[ticket];
  if (!a) return 0;
  delete answers[ticket];
  const end = String.fromCharCode(10);
  return stringToNewUTF8(a.status + end + a.retry + end + a.failure.split(end).join(' ') + end + a.body);
});

int pending = 0;
http::Ticket last = 0;

}  // namespace

namespace http {

Ticket Start(Request request) {
  const Ticket ticket = ++last;
  ++pending;
  FetchStart(static_cast<int>(ticket), request.method.c_str(), request.url.c_str(),
             request.body.c_str(), request.timeoutMs);
  return ticket;
}

std::optional<Response> Take(Ticket ticket) {
  char* raw = FetchTake(static_cast<int>(ticket));
  if (raw == nullptr) return std::nullopt;
  --pending;
  Response response;
  char* at = raw;
  response.status = std::atoi(at);
  at = std::strchr(at, '\n') + 1;
  response.retryAfter = std::atoi(at);
  at = std::strchr(at, '\n') + 1;
  char* end = std::strchr(at, '\n');
  response.failure.assign(at, end);
  response.body = end + 1;
  std::free(raw);
  if (response.body.size() > (1u << 20)) {
    response = Response{};
    response.failure = "the answer is over 1 MiB";
  }
  return response;
}

int Pending() { return pending; }

}  // namespace http
