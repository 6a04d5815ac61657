// /healthz, the board's page, and the game's page from its folder.
#include "board/api.h"

namespace board {

namespace {
constexpr char kBoardPage[] = {
#include "board_page.inc"
    0};
}  // namespace

void RouteSite(httplib::Server& server, Service& service, const std::string& site) {
  // Only what the server can do now: the storage answers a query.
  server.Get("/healthz", [&service](const httplib::Request&, httplib::Response& res) {
    try {
      service.store.Ping();
      res.set_content("ok\n", "text/plain");
    } catch (const StoreUnavailable& e) {
      res.status = 503;
      res.set_content(std::string(e.what()) + "\n", "text/plain");
    }
  });
  server.Get("/board", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'");
    res.set_content(kBoardPage, sizeof kBoardPage - 1, "text/html; charset=utf-8");
  });
  if (!site.empty()) {
    // The library's mount refuses paths that climb out of the folder (.., encoded or not).
    server.set_mount_point("/", site);
    server.set_file_extension_and_mimetype_mapping("webmanifest", "application/manifest+json");
    server.set_file_extension_and_mimetype_mapping("data", "application/octet-stream");
  }
}

}  // namespace board
