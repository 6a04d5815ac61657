/*
 * Builds without sockets: no board is reachable, and every post fails with this reason.
 */
#include "replay/tool/http.h"

namespace tool {

bool HttpAvailable() { return false; }

HttpReply PostJson(const std::string&, const std::string&) {
  HttpReply reply;
  reply.error = "this build has no network";
  return reply;
}

}  // namespace tool
