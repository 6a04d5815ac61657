// The PostgreSQL engine: several servers may share one database, so everything two of them
// could race for is settled inside it: a board by its row, which each writer to the board
// holds to the end of its transaction, a name by its unique key and ON CONFLICT. Each
// operation leases a connection from a small pool; a connection that breaks is dropped with
// every idle one (a restarted database broke them all) and the next operation connects again,
// so a server recovers by itself once the database is back.
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/core_runs.h"
#include "board/deadline.h"
#include "board/group_commit.h"
#include "board/store.h"

namespace board {

namespace {

// Every statement the engine runs, prepared on each connection, with bound parameters.
struct Statement {
  const char* name;
  const char* sql;
};
constexpr Statement kNameOwner{"name_owner", "SELECT key_hash FROM players WHERE name = $1"};
// A batch of runs kept, in one call (migrations/postgres/003_keep_run.sql).
constexpr Statement kKeepRuns{
    "keep_runs",
    "SELECT kept_as, run_time, best_time, players, place FROM keep_runs($1::jsonb)"};
// A run's standing in one snapshot: the player's entry, the board's size, the entries ahead.
constexpr Statement kStanding{
    "standing", "SELECT board, run_time, best_time, players, place FROM run_standing($1)"};
// A name's owner and whether a run is kept, in one round trip.
constexpr Statement kLook{
    "look",
    "SELECT (SELECT key_hash FROM players WHERE name = $1), "
    "EXISTS (SELECT 1 FROM runs WHERE id = $2)"};
constexpr Statement kAtOrAhead{
    "at_or_ahead",
    "SELECT coalesce(sum(players), 0)::bigint FROM board_times WHERE board = $1 AND time <= $2"};
constexpr Statement kRunById{
    "run_by_id",
    "SELECT id, board, name, time, frames, submitted, bytes FROM runs WHERE id = $1"};
// The board's size and its page in one snapshot; no entry row when the page is empty.
constexpr Statement kPage{
    "page",
    "SELECT b.entries, b.runs, p.name, p.time, p.run_id, p.submitted FROM boards b "
    "LEFT JOIN LATERAL (SELECT name, time, run_id, submitted FROM entries "
    "WHERE board = b.board ORDER BY time, seq LIMIT $2 OFFSET $3) p ON true "
    "WHERE b.board = $1"};
constexpr Statement kVersion{"version", "SELECT runs FROM boards WHERE board = $1"};
constexpr const char* kSummary =
    "SELECT b.board, b.daily_date, b.entries, b.runs, l.name, l.time, l.run_id, l.submitted "
    "FROM boards b LEFT JOIN LATERAL (SELECT name, time, run_id, submitted FROM entries "
    "WHERE board = b.board ORDER BY time, seq LIMIT 1) l ON true ";
const std::string kDailiesSql = std::string(kSummary) +
    "WHERE b.daily_date BETWEEN $1 AND $2 AND b.runs > 0 ORDER BY b.daily_date DESC";
const std::string kLayoutsSql = std::string(kSummary) +
    "WHERE b.daily_date = 0 ORDER BY b.runs DESC, b.board LIMIT $1";
const Statement kDailies{"dailies", kDailiesSql.c_str()};
const Statement kLayouts{"layouts", kLayoutsSql.c_str()};
constexpr Statement kPing{"ping", "SELECT 1"};

const Statement* const kStatements[] = {
    &kNameOwner, &kKeepRuns, &kStanding, &kLook, &kAtOrAhead,
    &kRunById, &kPage, &kVersion, &kDailies, &kLayouts, &kPing};

// The schema's version lives beside it; one server at a time migrates, under this lock.
constexpr const char* kVersionTable =
    "CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL, "
    "applied timestamptz NOT NULL DEFAULT now())";
constexpr std::int64_t kMigrationLock = 0x7a6f7276616e;  // "zorvan"

// Each operation's deadline when the request gives it no earlier one: past it the statement is
// cancelled from our side (its socket shut, watchdog below), whatever the database is doing.
constexpr auto kOperationWait = std::chrono::seconds(5);
// The database's own bound on a statement, for a database that still runs but slowly: it
// stops working on what nobody waits for any more. And, every second, whether the client is
// still there at all.
constexpr const char* kStatementTimeout = "5000";
constexpr const char* kClientCheck = "1000";
// libpq's least connect_timeout: a connection attempt within it or not at all.
constexpr int kConnectSeconds = 2;
constexpr int kMaxConnections = 16;
// After a failed connect, operations fail at once for this long instead of each trying again.
constexpr auto kRetryAfterFailure = std::chrono::milliseconds(200);

// The first line of a libpq message: enough to name what failed, never the connection's URI.
std::string OneLine(const char* what) {
  std::string line(what);
  const auto end = line.find('\n');
  if (end != std::string::npos) line.resize(end);
  return "postgresql: " + line;
}

// libpq waits for ever on a host that does not answer, and the kernel minutes on a peer that
// went away, unless the URI says otherwise: each bound the URI leaves out is added.
std::string WithDeadlines(std::string uri) {
  const std::pair<const char*, std::string> bounds[] = {
      {"connect_timeout", std::to_string(kConnectSeconds)},
      {"keepalives", "1"},
      {"keepalives_idle", "5"},
      {"keepalives_interval", "2"},
      {"keepalives_count", "2"},
      {"tcp_user_timeout", "5000"},  // ms: data unacknowledged this long breaks the connection
  };
  for (const auto& [name, value] : bounds) {
    if (uri.find(std::string(name) + "=") != std::string::npos) continue;
    uri += (uri.find('?') == std::string::npos ? "?" : "&") + std::string(name) + "=" + value;
  }
  return uri;
}

// libpqxx 6 reconnects a broken connection by itself unless told not to; a reconnect would
// wait out its own timeout inside a request, past the request's deadline.
void NoReactivation(pqxx::connection& c) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  c.inhibit_reactivation(true);
#pragma GCC diagnostic pop
}

// Cancels statements from our side: a statement still running at its deadline has its
// connection's socket shut, which ends libpq's wait at once even when the database's host is
// frozen and would answer no cancel request. The connection is dropped afterwards.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Run(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  std::uint64_t Watch(int sock, SteadyTime deadline) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = ++last_;
    watched_[id] = {sock, deadline, false};
    wake_.notify_all();
    return id;
  }
  // The socket is the watchdog's no more; true when its deadline had shut it.
  bool Forget(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto it = watched_.find(id);
    const bool fired = it != watched_.end() && it->second.fired;
    if (it != watched_.end()) watched_.erase(it);
    return fired;
  }

 private:
  struct Watched {
    int sock;
    SteadyTime deadline;
    bool fired;
  };
  void Run() {
    pthread_setname_np(pthread_self(), "board-pg-watch");
    std::unique_lock lock(mutex_);
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      SteadyTime next = now + std::chrono::seconds(1);
      for (auto& [id, w] : watched_) {
        if (w.fired) continue;
        if (w.deadline <= now) {
          ::shutdown(w.sock, SHUT_RDWR);
          w.fired = true;
        } else {
          next = std::min(next, w.deadline);
        }
      }
      wake_.wait_until(lock, next);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::uint64_t, Watched> watched_;
  std::uint64_t last_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// A statement's watch, forgotten when it ends however it ends.
class Watch {
 public:
  Watch(Watchdog& dog, pqxx::connection& c, SteadyTime deadline)
      : dog_(dog), id_(c.sock() >= 0 ? dog.Watch(c.sock(), deadline) : 0) {}
  ~Watch() { Fired(); }
  bool Fired() {
    if (id_ != 0) fired_ = dog_.Forget(id_), id_ = 0;
    return fired_;
  }

 private:
  Watchdog& dog_;
  std::uint64_t id_;
  bool fired_ = false;
};

std::int64_t Int(const pqxx::field& f) { return f.as<std::int64_t>(); }
std::int32_t Int32(const pqxx::field& f) { return f.as<std::int32_t>(); }

Entry EntryFrom(const pqxx::row& row, int first, std::int64_t rank) {
  Entry e;
  e.rank = rank;
  e.name = row[first].as<std::string>();
  e.time = Int32(row[first + 1]);
  e.id = row[first + 2].as<std::string>();
  e.submittedMs = Int(row[first + 3]);
  return e;
}

class PostgresStore : public Store {
 public:
  explicit PostgresStore(const std::string& uri) : uri_(WithDeadlines(uri)) {}

  // Connects, migrates, and checks a write goes in, before the server takes a request.
  bool Open(std::string* why) {
    try {
      auto c = Connect();
      name_ = std::string("postgresql://") + c->username() + "@" + c->hostname() + ":" + c->port() +
              "/" + c->dbname();
      Migrate(*c);
      Probe(*c);
      Prepare(*c);
      idle_.push_back(std::move(c));
      ++open_;
      return true;
    } catch (const std::exception& e) {
      *why = OneLine(e.what());
      return false;
    }
  }

  SubmitResult Submit(const NewRun& run) override { return batches_.Submit(run); }

  std::optional<std::string> NameOwner(const std::string& name) override {
    return Use([&](pqxx::connection& c) -> std::optional<std::string> {
      pqxx::nontransaction t(c);
      const pqxx::result r = t.exec_prepared(kNameOwner.name, name);
      if (r.empty()) return std::nullopt;
      return r[0][0].as<std::string>();
    });
  }

  std::optional<Standing> FindRun(const std::string& id) override {
    return Use([&](pqxx::connection& c) {
      pqxx::nontransaction t(c);
      return StandingOf(t, id);
    });
  }

  Known Look(const std::string& name, const std::string& id) override {
    return Use([&](pqxx::connection& c) {
      pqxx::nontransaction t(c);
      const pqxx::row row = t.exec_prepared1(kLook.name, name, id);
      Known known;
      if (!row[0].is_null()) known.owner = row[0].as<std::string>();
      if (row[1].as<bool>()) known.stored = StandingOf(t, id);
      return known;
    });
  }

  std::optional<StoredRun> Run(const std::string& id) override {
    return Use([&](pqxx::connection& c) -> std::optional<StoredRun> {
      pqxx::nontransaction t(c);
      const pqxx::result q = t.exec_prepared(kRunById.name, id);
      if (q.empty()) return std::nullopt;
      const pqxx::row row = q[0];
      StoredRun r;
      r.id = row[0].as<std::string>();
      r.board = row[1].as<std::string>();
      r.name = row[2].as<std::string>();
      r.time = Int32(row[3]);
      r.frames = static_cast<std::uint32_t>(Int(row[4]));
      r.submittedMs = Int(row[5]);
      r.bytes = pqxx::binarystring(row[6]).str();
      return r;
    });
  }

  BoardPage Page(const std::string& board, std::int64_t offset, std::int64_t limit) override {
    return Use([&](pqxx::connection& c) {
      pqxx::nontransaction t(c);
      BoardPage page;
      const pqxx::result q = t.exec_prepared(kPage.name, board, limit, offset);
      std::int64_t rank = offset;
      for (const pqxx::row& row : q) {
        page.of = Int(row[0]);
        page.version = Int(row[1]);
        if (!row[2].is_null()) page.entries.push_back(EntryFrom(row, 2, ++rank));
      }
      return page;
    });
  }

  std::int64_t Version(const std::string& board) override {
    return Use([&](pqxx::connection& c) -> std::int64_t {
      pqxx::nontransaction t(c);
      const pqxx::result q = t.exec_prepared(kVersion.name, board);
      return q.empty() ? 0 : Int(q[0][0]);
    });
  }

  std::int64_t RankFor(const std::string& board, std::int32_t time) override {
    return Use([&](pqxx::connection& c) {
      pqxx::nontransaction t(c);
      return Int(t.exec_prepared1(kAtOrAhead.name, board, std::int64_t{time})[0]) + 1;
    });
  }

  std::vector<BoardSummary> Dailies(std::uint32_t from, std::uint32_t to) override {
    return Use([&](pqxx::connection& c) {
      pqxx::nontransaction t(c);
      return Summaries(t.exec_prepared(kDailies.name, std::int64_t{from}, std::int64_t{to}));
    });
  }

  std::vector<BoardSummary> Layouts(std::int64_t limit) override {
    return Use([&](pqxx::connection& c) {
      pqxx::nontransaction t(c);
      return Summaries(t.exec_prepared(kLayouts.name, limit));
    });
  }

  void Ping() override {
    OnPinger([](pqxx::connection& c) {
      pqxx::nontransaction t(c);
      t.exec_prepared1(kPing.name);
    });
  }

  void ProbeWrite() override {
    OnPinger([](pqxx::connection& c) { Probe(c); });
  }

  std::string Describe() override { return name_; }

 private:
  std::unique_ptr<pqxx::connection> Connect() {
    auto c = std::make_unique<pqxx::connection>(uri_);
    NoReactivation(*c);
    c->set_variable("statement_timeout", kStatementTimeout);
    c->set_variable("client_connection_check_interval", kClientCheck);
    return c;
  }

  // Health's own connection (health.h), made again after any failure, under the same deadline.
  template <typename Op>
  void OnPinger(Op op) {
    std::lock_guard lock(pingMutex_);
    try {
      if (!pinger_) {
        pinger_ = Connect();
        Prepare(*pinger_);
      }
      Watch watch(watchdog_, *pinger_, DeadlineWithin(kOperationWait));
      try {
        op(*pinger_);
      } catch (const pqxx::failure&) {
        if (watch.Fired()) throw StoreUnavailable("postgresql: no answer in time");
        throw;
      }
      if (watch.Fired()) throw StoreUnavailable("postgresql: no answer in time");
    } catch (const StoreUnavailable&) {
      pinger_.reset();
      throw;
    } catch (const std::exception& e) {
      pinger_.reset();
      throw StoreUnavailable(OneLine(e.what()));
    }
  }

  // A write that changes nothing: the latest schema version's row written again.
  static void Probe(pqxx::connection& c) {
    pqxx::work t(c);
    t.exec0("UPDATE schema_version SET applied = applied "
            "WHERE version = (SELECT max(version) FROM schema_version)");
    t.commit();
  }

  static void Prepare(pqxx::connection& c) {
    for (const Statement* s : kStatements) c.prepare(s->name, s->sql);
  }

  // Runs `op` on a leased connection, within the request's deadline. A broken connection is
  // dropped, and the operation tried once more on a new one when it had been idle (the
  // database may have restarted since) and the deadline leaves time: a transaction that broke
  // never committed, so running it again is safe. A commit whose outcome is unknown is not
  // retried; the same bytes submitted again find the run if it was kept.
  template <typename Op>
  auto Use(Op op) -> decltype(op(std::declval<pqxx::connection&>())) {
    const SteadyTime deadline = DeadlineWithin(kOperationWait);
    const auto late = [] { return StoreUnavailable("postgresql: no answer in time"); };
    for (int attempt = 0;; ++attempt) {
      bool reused = false;
      std::unique_ptr<pqxx::connection> c = Take(deadline, &reused);
      Watch watch(watchdog_, *c, deadline);
      const auto again = [&] { return reused && attempt == 0 && std::chrono::steady_clock::now() < deadline; };
      try {
        auto result = op(*c);
        if (watch.Fired()) {  // answered as the deadline shut it: the connection is spent
          Drop();
          return result;
        }
        Give(std::move(c));
        return result;
      } catch (const pqxx::broken_connection& e) {
        Drop();
        if (watch.Fired()) throw late();
        if (!again()) throw StoreUnavailable(OneLine(e.what()));
      } catch (const pqxx::in_doubt_error&) {
        Drop();
        throw StoreUnavailable("postgresql: the database went away while committing");
      } catch (const pqxx::transaction_rollback& e) {
        if (watch.Fired()) {
          Drop();
          throw late();
        }
        Give(std::move(c));
        if (!again()) throw StoreUnavailable(OneLine(e.what()));  // a deadlock, twice
      } catch (const pqxx::sql_error& e) {
        if (watch.Fired()) {
          Drop();
          throw late();
        }
        // The server ending our session (a shutdown, an administrator) reaches us this way;
        // its own statement_timeout (57014) is a deadline passed, not a session lost.
        const std::string state = e.sqlstate();
        if (state == "57014") {
          Give(std::move(c));
          throw late();
        }
        if (state.rfind("57", 0) == 0 || state.rfind("08", 0) == 0) {
          Drop();
          if (!again()) throw StoreUnavailable(OneLine(e.what()));
        } else {
          Give(std::move(c));
          throw StoreUnavailable(OneLine(e.what()));
        }
      } catch (const pqxx::failure& e) {
        Drop();
        if (watch.Fired()) throw late();
        throw StoreUnavailable(OneLine(e.what()));
      } catch (...) {
        if (watch.Fired())
          Drop();
        else
          Give(std::move(c));
        throw;
      }
    }
  }

  std::unique_ptr<pqxx::connection> Take(SteadyTime deadline, bool* reused) {
    std::unique_lock lock(mutex_);
    if (!returned_.wait_until(lock, deadline, [&] { return !idle_.empty() || open_ < kMaxConnections; }))
      throw StoreUnavailable("postgresql: every connection is busy");
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      *reused = true;
      return c;
    }
    if (std::chrono::steady_clock::now() - failedAt_ < kRetryAfterFailure)
      throw StoreUnavailable(failure_);
    // A connection attempt takes up to connect_timeout: begun only when the deadline has room.
    if (deadline - std::chrono::steady_clock::now() < std::chrono::seconds(kConnectSeconds))
      throw StoreUnavailable("postgresql: no time left to connect within the deadline");
    ++open_;
    lock.unlock();
    try {
      auto c = Connect();
      Prepare(*c);
      return c;
    } catch (const std::exception& e) {
      lock.lock();
      --open_;
      failedAt_ = std::chrono::steady_clock::now();
      failure_ = OneLine(e.what());
      returned_.notify_one();
      throw StoreUnavailable(failure_);
    }
  }

  void Give(std::unique_ptr<pqxx::connection> c) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(c));
    returned_.notify_one();
  }

  // The leased connection is gone, and the idle ones most likely with it.
  void Drop() {
    std::lock_guard lock(mutex_);
    open_ -= 1 + static_cast<int>(idle_.size());
    idle_.clear();
    returned_.notify_all();
  }

  void Migrate(pqxx::connection& c) {
    pqxx::work t(c);
    t.exec_params("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
    // Tables and no schema version: another program's database, not to have a board's added.
    const pqxx::row foreign = t.exec1(
        "SELECT to_regclass('schema_version') IS NULL AND EXISTS "
        "(SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname = current_schema())");
    if (foreign[0].as<bool>())
      throw std::runtime_error("not a board's database: it holds tables of something else");
    t.exec0(kVersionTable);
    const pqxx::row row = t.exec1("SELECT coalesce(max(version), 0) FROM schema_version");
    board::Migrate("postgres", Int(row[0]), [&](const Migration& m) {
      t.exec0(m.sql);
      t.exec_params0("INSERT INTO schema_version (version) VALUES ($1)", m.version);
    });
    t.commit();
  }

  // One transaction for a batch of runs, in one call: keep_runs locks the batch's boards and
  // keeps each run as if alone, in order.
  void Commit(const GroupCommit::Batch& batch) {
    nlohmann::json runs = nlohmann::json::array();
    for (const GroupCommit::Pending* p : batch) {
      const NewRun& r = *p->run;
      runs.push_back({{"id", r.id}, {"board", r.board}, {"daily_date", r.dailyDate},
                      {"name", r.name}, {"key_hash", r.keyHash}, {"time", r.time},
                      {"frames", r.frames}, {"submitted", r.submittedMs}, {"bytes", Hex(r.bytes)}});
    }
    const std::string json = runs.dump();
    Use([&](pqxx::connection& c) {
      pqxx::work t(c);
      const pqxx::result kept = t.exec_prepared(kKeepRuns.name, json);
      if (kept.size() != batch.size())
        throw StoreUnavailable("postgresql: keep_runs answered " + std::to_string(kept.size()) +
                               " rows for " + std::to_string(batch.size()) + " runs");
      for (std::size_t i = 0; i < batch.size(); ++i)
        batch[i]->result = Kept(kept[static_cast<pqxx::result::size_type>(i)], *batch[i]->run);
      t.commit();
      return 0;
    });
  }

  static SubmitResult Kept(const pqxx::row& r, const NewRun& run) {
    SubmitResult result;
    const int keptAs = r[0].as<int>();
    result.status = keptAs == 0   ? Submitted::kCreated
                    : keptAs == 1 ? Submitted::kStored
                                  : Submitted::kNameTaken;
    if (result.status == Submitted::kNameTaken) return result;
    if (r[1].is_null()) throw StoreUnavailable("postgresql: a run's entry is missing");
    result.standing = StandingFrom(r, 1, run.id, run.board);
    return result;
  }

  // A standing from a row's time, best, players and place, from column `first` on.
  static Standing StandingFrom(const pqxx::row& row, int first, const std::string& id,
                               const std::string& board) {
    Standing s;
    s.id = id;
    s.board = board;
    s.time = Int32(row[first]);
    s.best = Int32(row[first + 1]);
    s.of = Int(row[first + 2]);
    s.rank = Int(row[first + 3]);
    return s;
  }

  template <typename Transaction>
  static std::optional<Standing> StandingOf(Transaction& t, const std::string& id) {
    const pqxx::result q = t.exec_prepared(kStanding.name, id);
    if (q.empty()) return std::nullopt;
    return StandingFrom(q[0], 1, id, q[0][0].as<std::string>());
  }

  static std::vector<BoardSummary> Summaries(const pqxx::result& q) {
    std::vector<BoardSummary> out;
    for (const pqxx::row& row : q) {
      BoardSummary b;
      b.board = row[0].as<std::string>();
      b.dailyDate = static_cast<std::uint32_t>(Int(row[1]));
      b.of = Int(row[2]);
      b.runs = Int(row[3]);
      if (!row[4].is_null()) b.leader = EntryFrom(row, 4, 1);
      out.push_back(std::move(b));
    }
    return out;
  }

  const std::string uri_;
  std::string name_;
  Watchdog watchdog_;
  std::mutex pingMutex_;
  std::unique_ptr<pqxx::connection> pinger_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<pqxx::connection>> idle_;
  int open_ = 0;  // connections made and not dropped, idle or leased
  std::chrono::steady_clock::time_point failedAt_{};
  std::string failure_;
  GroupCommit batches_{[this](const GroupCommit::Batch& batch) { Commit(batch); }};
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, std::string* why) {
  auto store = std::make_unique<PostgresStore>(uri);
  if (!store->Open(why)) return nullptr;
  return store;
}

}  // namespace board
