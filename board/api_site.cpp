// /healthz, the board's page, the game's page from its folder, and what the HTTP layer
// answers by itself.
#include <sys/stat.h>

#include <cstring>

#include "board/api.h"

namespace board {

namespace {

constexpr char kBoardPage[] = {
#include "board_page.inc"
    0};

const char* TypeOf(const std::string& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},     {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},       {".json", "application/json"},
      {".wasm", "application/wasm"},             {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},                     {".svg", "image/svg+xml"},
      {".ico", "image/vnd.microsoft.icon"},      {".txt", "text/plain; charset=utf-8"},
      {".ttf", "font/ttf"},                      {".woff2", "font/woff2"},
  };
  for (const auto& [ending, type] : kTypes) {
    const std::size_t n = std::strlen(ending);
    if (path.size() >= n && path.compare(path.size() - n, n, ending) == 0) return type;
  }
  return "application/octet-stream";
}

// The file a path names inside the site's folder; empty when it names none. A ".." part is
// refused outright rather than resolved, so no path climbs out of the folder.
std::string SiteFile(const std::string& site, const std::string& path) {
  std::string file = site;
  std::size_t at = 1;
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find('\\') != std::string::npos) return {};
    file += "/" + part;
  }
  struct stat st{};
  if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    file += "/index.html";
    if (::stat(file.c_str(), &st) != 0) return {};
  }
  return S_ISREG(st.st_mode) ? file : std::string();
}

}  // namespace

void RouteSite(HttpRoutes& routes, Service& service, const std::string& site) {
  // Only what the server can do now (health.h); answered on the event thread, never behind
  // requests that wait for the database.
  routes.Exact("GET", "/healthz", [&service](const HttpRequest&, HttpResponse& res) {
    std::string why;
    if (service.health.Good(&why))
      res.Set(200, "ok\n", "text/plain; charset=utf-8");
    else
      res.Set(503, why + "\n", "text/plain; charset=utf-8");
  }, RunOn::kEvent);
  routes.Exact("GET", "/board", [](const HttpRequest&, HttpResponse& res) {
    res.Header("Content-Security-Policy",
               "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'");
    res.Set(200, std::string(kBoardPage, sizeof kBoardPage - 1), "text/html; charset=utf-8");
  }, RunOn::kEvent);
  if (site.empty()) return;
  routes.Prefix("GET", "/", [site](const HttpRequest& req, HttpResponse& res) {
    const std::string file = SiteFile(site, req.path);
    if (file.empty()) return BoardAnswers().refuse(req, res, 404, "no such page");
    res.file = file;
    res.type = TypeOf(file);
  }, RunOn::kEvent);
}

HttpAnswers BoardAnswers() {
  HttpAnswers answers;
  answers.refuse = [](const HttpRequest& req, HttpResponse& res, int status, const std::string& why) {
    if (req.path.rfind("/api/", 0) == 0)
      Refuse(res, status, why);
    else
      res.Set(status, why + "\n", "text/plain; charset=utf-8");
  };
  answers.failed = [](const HttpRequest& req, HttpResponse& res, std::exception_ptr failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const StoreUnavailable& e) {
      Log(req.method + " " + req.path + ": " + e.what());
      Unavailable(res, kRetryStorage, "the board's storage is unavailable; try again later");
    } catch (const std::exception& e) {
      Log(req.method + " " + req.path + ": " + e.what());
      Refuse(res, 500, "the server failed on this request");
    }
  };
  return answers;
}

}  // namespace board
