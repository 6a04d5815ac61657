// zorvan-board: a board of Zorvan runs, each ranked only after riding it again headless.
#include <dirent.h>
#include <sodium.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "board/api.h"
#include "board/core_submit.h"
#include "board/health.h"
#include "board/http_server.h"
#include "board/store.h"
#include "board/workers.h"
#include "platform/system.h"

namespace board {

namespace {

constexpr int kCannotListen = 1;
constexpr int kUsage = 2;
// Rendered board pages kept between reads, about 12 KB each.
constexpr std::size_t kPagesKept = 256;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool SplitListen(const std::string& listen, std::string* host, int* port) {
  const auto colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  *host = listen.substr(0, colon);
  if (host->size() > 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  try {
    std::size_t used = 0;
    *port = std::stoi(listen.substr(colon + 1), &used);
    return used == listen.size() - colon - 1 && *port > 0 && *port < 65536;
  } catch (const std::exception&) {
    return false;
  }
}

// The site's folder can be listed by this process: else every page of it would be 404.
bool Readable(const std::string& folder, std::string* why) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    *why = std::strerror(errno);
    return false;
  }
  ::closedir(dir);
  return true;
}

int Fail(int code, const std::string& line) {
  std::fprintf(stderr, "zorvan-board: %s\n", line.c_str());
  return code;
}

}  // namespace

int Main(int argc, char** argv) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::string listen = "127.0.0.1:8080";
  std::string db = "sqlite:~/.local/share/zorvan/board.sqlite";
  std::string site;
  std::vector<std::string> tls;
  unsigned workers = cores;
  double submitRate = 30;
  std::size_t perAddress = HttpLimits{}.perAddress;

  CLI::App app{"zorvan-board: a board of Zorvan runs, each ranked by riding it again.\n"
               "Exit status: 0 stopped by a signal, 1 the address cannot be listened on,\n"
               "2 a bad option, or a database, site or certificate it cannot use.",
               "zorvan-board"};
  app.add_option("--listen", listen, "HOST:PORT to serve on")->capture_default_str();
  app.add_option("--db", db, "sqlite:PATH or postgresql://... (a libpq connection URI)")
      ->capture_default_str();
  app.add_option("--site", site, "the game's web page folder, served at / (none by default)")
      ->check(CLI::ExistingDirectory);
  app.add_option("--tls", tls, "serve https with this certificate chain and key (PEM files)")
      ->expected(2)
      ->type_name("CERT KEY");
  app.add_option("--workers", workers, "re-run threads (the processor count)")
      ->capture_default_str()
      ->check(CLI::Range(1u, 1024u));
  app.add_option("--submit-rate", submitRate,
                 "accepted submissions a minute from one address, with a burst of as many")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 1e6));
  app.add_option("--connections-per-address", perAddress,
                 "open connections one address may hold (0: no cap; behind a proxy, its own cap)")
      ->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "zorvan-board: %s (--help tells the options)\n", e.what());
    return kUsage;
  }

  std::string host, why;
  int port = 0;
  if (!SplitListen(listen, &host, &port)) return Fail(kUsage, "--listen takes HOST:PORT, not " + listen);
  if (sodium_init() < 0) return Fail(1, "libsodium cannot start");
  if (app.count("--db") == 0) {
    const auto folder = file_io::DataFolder(&why);
    if (!folder) return Fail(kUsage, "no data folder for the board's file: " + why + " (--db names one)");
    db = "sqlite:" + *folder + "/board.sqlite";
    // The default file's folder may not be made yet on a new machine; a folder given with
    // --db must be there, or a typo would start an empty board.
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
  } else if (db.rfind("sqlite:", 0) == 0 && db.size() > 7) {
    const std::filesystem::path folder = std::filesystem::path(db.substr(7)).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
      return Fail(kUsage, db + ": there is no folder " + folder.string());
  }
  if (!site.empty() && !Readable(site, &why)) return Fail(kUsage, "--site " + site + ": " + why);

  HttpLimits limits;
  limits.perAddress = perAddress;
  // Submissions wait for their re-run on a handler's thread; the handlers outnumber the
  // re-runs that can be in hand at once, so reads always find a thread.
  const std::size_t queue = workers * 4;
  const unsigned handlers = static_cast<unsigned>(std::max<std::size_t>(64, workers + queue + 32));
  const unsigned events = std::clamp(cores / 2, 1u, 4u);
  HttpRoutes routes;
  HttpServer server(routes, BoardAnswers(), limits, events, handlers, 1024);
  if (tls.size() == 2 && !server.UseTls(tls[0], tls[1], &why))
    return Fail(kUsage, "--tls " + tls[0] + " " + tls[1] + ": " + why);
  if (!server.Listen(host, port, &why)) return Fail(kCannotListen, "cannot listen on " + listen + ": " + why);

  auto store = OpenStore(db, &why);
  if (!store) return Fail(kUsage, why);

  // The re-runs give way to the rest (connections, commits, the database on the same host):
  // a commit held up holds up every run of its batch, and reads must never wait for re-runs.
  Workers reruns(workers, queue, "board-rerun", 5);
  SubmitRate rate(submitRate);
  PageCache pages(kPagesKept);
  Health health(*store);
  Submissions submissions(*store, reruns, rate, health, NowMs);
  Service service{*store, submissions, pages, health, NowMs};
  RouteRuns(routes, service);
  RouteBoards(routes, service);
  RouteSite(routes, service, site);

  Log("listening on " + std::string(tls.empty() ? "http://" : "https://") + listen + ", " +
      store->Describe() + ", " + std::to_string(workers) + " re-run workers" +
      (site.empty() ? "" : ", site " + site));
  server.Run();
  return 0;
}

}  // namespace board

int main(int argc, char** argv) { return board::Main(argc, argv); }
