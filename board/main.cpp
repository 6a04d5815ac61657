// zorvan-board: a board of Zorvan runs, each ranked only after riding it again headless.
#include <httplib.h>
#include <sodium.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <thread>

#include "board/api.h"
#include "board/guarded_server.h"
#include "board/store.h"
#include "board/workers.h"
#include "platform/system.h"

namespace board {

namespace {

constexpr int kUsage = 2;
constexpr std::size_t kLongestPath = 512;
// Rendered board pages kept between reads, about 12 KB each.
constexpr std::size_t kPagesKept = 256;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The connections' threads: a fixed number, and a bounded line of accepted connections
// waiting for one. When the line is full the accepting thread waits, and new connections
// wait in the kernel's backlog: memory stays bounded however many clients come.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  ConnectionThreads(std::size_t threads, std::size_t waiting)
      : workers_(std::in_place, threads, waiting, "board-http") {}
  void enqueue(std::function<void()> fn) override { workers_->Post(std::move(fn)); }
  // Finishes the connections already accepted, then ends the threads.
  void shutdown() override { workers_.reset(); }

 private:
  std::optional<board::Workers> workers_;
};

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

}  // namespace

void Log(const std::string& line) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::fprintf(stderr, "%s zorvan-board: %s\n", stamp, line.c_str());
}

int Main(int argc, char** argv) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::string listen = "127.0.0.1:8080";
  std::string ignored;
  std::string db = "sqlite:" + file_io::DataFolder(&ignored).value_or(".") + "/board.sqlite";
  std::string site;
  unsigned workers = cores;
  double submitRate = 30;

  CLI::App app{"zorvan-board: a board of Zorvan runs, each ranked by riding it again.\n"
               "Exit status: 0 stopped by a signal, 1 the address cannot be listened on,\n"
               "2 a bad option or an unusable database.",
               "zorvan-board"};
  app.add_option("--listen", listen, "HOST:PORT to serve on")->capture_default_str();
  app.add_option("--db", db, "sqlite:PATH or postgresql://... (a libpq connection URI)")
      ->capture_default_str();
  app.add_option("--site", site, "the game's web page folder, served at / (none by default)")
      ->check(CLI::ExistingDirectory);
  app.add_option("--workers", workers, "re-run threads (the processor count)")
      ->capture_default_str()
      ->check(CLI::Range(1u, 1024u));
  app.add_option("--submit-rate", submitRate,
                 "accepted submissions a minute from one address, with a burst of as many")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 1e6));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "zorvan-board: %s (--help tells the options)\n", e.what());
    return kUsage;
  }

  std::string host;
  int port = 0;
  if (!SplitListen(listen, &host, &port)) {
    std::fprintf(stderr, "zorvan-board: --listen takes HOST:PORT, not %s\n", listen.c_str());
    return kUsage;
  }
  if (sodium_init() < 0) {
    std::fprintf(stderr, "zorvan-board: libsodium cannot start\n");
    return 1;
  }
  if (db.rfind("sqlite:", 0) == 0 && db.size() > 7) {
    // The default file's folder may not be made yet on a new machine.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(db.substr(7)).parent_path(), ec);
  }
  std::string why;
  auto store = OpenStore(db, &why);
  if (!store) {
    std::fprintf(stderr, "zorvan-board: %s\n", why.c_str());
    return kUsage;
  }

  // Submissions wait for their re-run on a connection's thread; the connections outnumber
  // the re-runs that can be in hand at once, so reads always find a thread.
  const std::size_t queue = workers * 4;
  // The re-runs give way to the rest (connections, commits, the database on the same host):
  // a commit held up holds up every run of its batch, and reads must never wait for re-runs.
  Workers reruns(workers, queue, "board-rerun", 5);
  SubmitRate rate(submitRate);
  PageCache pages(kPagesKept);
  Service service{*store, reruns, rate, pages, NowMs};

  GuardedServer server;
  // Slow senders hold a thread each for up to a request's time budget; these many can
  // before reads wait.
  const std::size_t connectionThreads = std::max<std::size_t>(128, workers + queue + 64);
  server.new_task_queue = [connectionThreads] { return new ConnectionThreads(connectionThreads, 256); };
  server.set_payload_max_length(64 * 1024);
  server.set_tcp_nodelay(true);
  server.set_read_timeout(5, 0);
  server.set_write_timeout(5, 0);
  server.set_keep_alive_timeout(5);
  server.set_keep_alive_max_count(100);
  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    const char* why = res.status == 413   ? "the request's body is over 64 KiB"
                      : res.status == 414 ? "the address is too long"
                      : res.status == 404 ? "no such page"
                      : res.status == 400 ? "a malformed request"
                      : res.status == 405 ? "not a method this address takes"
                                          : "the request cannot be served";
    if (req.path.rfind("/api/", 0) == 0)
      Refuse(res, res.status, why);
    else
      res.set_content(std::string(why) + "\n", "text/plain");
  });
  server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    try {
      std::rethrow_exception(ep);
    } catch (const StoreUnavailable& e) {
      Log(req.method + " " + req.path + ": " + e.what());
      Unavailable(res, kRetryStorage, "the board's storage is unavailable; try again later");
    } catch (const std::exception& e) {
      Log(req.method + " " + req.path + ": " + e.what());
      Refuse(res, 500, "the server failed on this request");
    }
  });
  // The routes are regular expressions, which the library's engine matches by recursion, a
  // stack frame or more a character: no address of the board's is this long.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.path.size() <= kLongestPath) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 414;
    return httplib::Server::HandlerResponse::Handled;
  });
  RouteRuns(server, service);
  RouteBoards(server, service);
  RouteSite(server, service, site);

  if (!server.bind_to_port(host.c_str(), port)) {
    std::fprintf(stderr, "zorvan-board: cannot listen on %s\n", listen.c_str());
    return 1;
  }
  server.WidenBacklog(1024);
  Log("listening on " + listen + ", " + db.substr(0, db.find(':')) + " storage, " +
      std::to_string(workers) + " re-run workers" + (site.empty() ? "" : ", site " + site));
  server.listen_after_bind();
  return 0;
}

}  // namespace board

int main(int argc, char** argv) { return board::Main(argc, argv); }
