#include <httplib.h>

#include "replay/tool/http.h"

namespace tool {

bool HttpAvailable() { return true; }

HttpReply PostJson(const std::string& host, int port, const std::string& path,
                   const std::string& body) {
  httplib::Client client(host, port);
  // A board rides the run again before it answers: a run of ten minutes takes it well under
  // a second, a busy board longer.
  client.set_connection_timeout(10, 0);
  client.set_read_timeout(60, 0);
  client.set_write_timeout(30, 0);
  HttpReply reply;
  const httplib::Result result = client.Post(path.c_str(), body, "application/json");
  if (!result) {
    reply.error = httplib::to_string(result.error());
    return reply;
  }
  reply.status = result->status;
  reply.body = result->body;
  reply.retryAfter = result->get_header_value("Retry-After");
  return reply;
}

}  // namespace tool
