#include <chrono>
#include <thread>

#include "platform/http.h"
#include "replay/tool/http.h"

namespace tool {

bool HttpAvailable() { return true; }

HttpReply PostJson(const std::string& url, const std::string& body) {
  http::Request request;
  request.method = "POST";
  request.url = url;
  request.body = body;
  // A board rides the run again before it answers: a run of ten minutes takes it well under
  // a second, a busy board longer.
  request.timeoutMs = 60000;
  const http::Ticket ticket = http::Start(std::move(request));
  // The client answers on its own worker; a command line has nothing else to do meanwhile.
  std::optional<http::Response> response;
  while (!(response = http::Take(ticket))) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  HttpReply reply;
  reply.status = response->status;
  reply.body = std::move(response->body);
  reply.retryAfter = response->retryAfter;
  reply.error = response->failure;
  return reply;
}

}  // namespace tool
