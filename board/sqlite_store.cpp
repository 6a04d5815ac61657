// The SQLite engine: one file in WAL mode with synchronous=FULL, so a run is on the disk
// when Submit returns. Connections come from a small pool, one thread on each at a time.
// This process writes from one thread at a time, a batch of submissions in each transaction
// (group_commit.h): the file has one writer anyway, and each commit's flush to disk then
// serves every run that waited for it. Other processes on the file wait their turn for its
// lock at BEGIN IMMEDIATE.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "board/deadline.h"
#include "board/group_commit.h"
#include "board/store.h"

namespace board {

namespace {

// Every statement the engine runs, with bound parameters.
constexpr const char* kNameOwner = "SELECT key_hash FROM players WHERE name = ?1";
constexpr const char* kClaimName =
    "INSERT INTO players (name, key_hash, created) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (name) DO NOTHING";
constexpr const char* kAddBoard =
    "INSERT INTO boards (board, daily_date) VALUES (?1, ?2) ON CONFLICT (board) DO NOTHING";
constexpr const char* kAddRun =
    "INSERT INTO runs (id, board, name, time, frames, submitted, bytes) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (id) DO NOTHING";
constexpr const char* kCountRun = "UPDATE boards SET runs = runs + 1 WHERE board = ?1";
constexpr const char* kEntryTime = "SELECT time FROM entries WHERE board = ?1 AND name = ?2";
constexpr const char* kBetterEntry =
    "INSERT INTO entries (board, name, time, seq, run_id, submitted) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (board, name) DO UPDATE SET "
    "time = excluded.time, seq = excluded.seq, run_id = excluded.run_id, "
    "submitted = excluded.submitted WHERE excluded.time < entries.time";
constexpr const char* kCountEntry = "UPDATE boards SET entries = entries + 1 WHERE board = ?1";
constexpr const char* kAddTime =
    "INSERT INTO board_times (board, time, players) VALUES (?1, ?2, 1) "
    "ON CONFLICT (board, time) DO UPDATE SET players = players + 1";
constexpr const char* kDropTime =
    "UPDATE board_times SET players = players - 1 WHERE board = ?1 AND time = ?2";
constexpr const char* kEntryOf =
    "SELECT e.time, e.seq, b.entries FROM entries e JOIN boards b ON b.board = e.board "
    "WHERE e.board = ?1 AND e.name = ?2";
// Ahead of an entry: the players of every faster time, and those who set its time earlier.
constexpr const char* kAhead =
    "SELECT (SELECT coalesce(sum(players), 0) FROM board_times WHERE board = ?1 AND time < ?2) + "
    "(SELECT count(*) FROM entries WHERE board = ?1 AND time = ?2 AND seq < ?3)";
constexpr const char* kAtOrAhead =
    "SELECT coalesce(sum(players), 0) FROM board_times WHERE board = ?1 AND time <= ?2";
constexpr const char* kBoardOf = "SELECT entries, runs FROM boards WHERE board = ?1";
constexpr const char* kVersion = "SELECT runs FROM boards WHERE board = ?1";
constexpr const char* kRunById =
    "SELECT id, board, name, time, frames, submitted, bytes FROM runs WHERE id = ?1";
constexpr const char* kRunHead = "SELECT board, name, time FROM runs WHERE id = ?1";
constexpr const char* kPage =
    "SELECT name, time, run_id, submitted FROM entries WHERE board = ?1 "
    "ORDER BY time, seq LIMIT ?2 OFFSET ?3";
constexpr const char* kLeader =
    "SELECT name, time, run_id, submitted FROM entries WHERE board = ?1 "
    "ORDER BY time, seq LIMIT 1";
constexpr const char* kDailies =
    "SELECT board, daily_date, entries, runs FROM boards "
    "WHERE daily_date BETWEEN ?1 AND ?2 AND runs > 0 ORDER BY daily_date DESC";
constexpr const char* kLayouts =
    "SELECT board, daily_date, entries, runs FROM boards WHERE daily_date = 0 "
    "ORDER BY runs DESC, board LIMIT ?1";
constexpr const char* kPing = "SELECT count(*) FROM sqlite_schema";
constexpr const char* kTables = "SELECT count(*) FROM sqlite_schema";
constexpr const char* kSchemaVersion = "PRAGMA user_version";

// How long an operation waits for the file's lock (another process writing) or a connection
// of the pool, when the request gives it no earlier deadline.
constexpr auto kOperationWait = std::chrono::seconds(10);

// SQLite's wait for the file's lock, until the request's deadline: its own handler would
// wait its fixed timeout whatever the request has left.
int WaitForLock(void*, int count) {
  const auto deadline = RequestDeadline();
  if (deadline == SteadyTime::max()) {
    if (count * 5 >= 10000) return 0;
  } else if (std::chrono::steady_clock::now() >= deadline) {
    return 0;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(count < 10 ? 1 : 5));
  return 1;
}

[[noreturn]] void Fail(sqlite3* db, const char* doing) {
  const int code = sqlite3_extended_errcode(db);
  std::string line = std::string("sqlite: ") + doing + ": ";
  if ((code & 0xff) == SQLITE_FULL)
    line += "the disk is full";
  else
    line += sqlite3_errmsg(db);
  throw StoreUnavailable(line);
}

// A connection with its prepared statements, kept for as long as the connection.
struct Connection {
  sqlite3* db = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> statements;

  ~Connection() {
    for (auto& [sql, statement] : statements) sqlite3_finalize(statement);
    sqlite3_close_v2(db);
  }
};

// A prepared statement for one use: bound, stepped, and reset when it goes.
class Query {
 public:
  Query(Connection& c, const char* sql) : db_(c.db) {
    auto& slot = c.statements[sql];
    if (slot == nullptr && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot,
                                              nullptr) != SQLITE_OK) {
      slot = nullptr;
      Fail(db_, "preparing a statement");
    }
    s_ = slot;
  }
  ~Query() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& Bind(int i, std::int64_t v) {
    Check(sqlite3_bind_int64(s_, i, v));
    return *this;
  }
  Query& Bind(int i, const std::string& v) {
    Check(sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Query& Blob(int i, const std::string& v) {
    Check(sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // True while there is a row.
  bool Step() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(db_, "running a statement");
  }
  std::int64_t Int(int i) { return sqlite3_column_int64(s_, i); }
  std::string Text(int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(s_, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, i))) : std::string();
  }
  int Changes() { return sqlite3_changes(db_); }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) Fail(db_, "binding a value");
  }
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

void Exec(sqlite3* db, const char* sql, const char* doing) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db, doing);
}

// A write transaction, rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& c) : db_(c.db) { Exec(db_, "BEGIN IMMEDIATE", "starting a write"); }
  ~Transaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    Exec(db_, "COMMIT", "committing a run");
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool done_ = false;
};

std::unique_ptr<Connection> Connect(const std::string& path, std::string* why) {
  auto c = std::make_unique<Connection>();
  const int rc = sqlite3_open_v2(path.c_str(), &c->db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    *why = "sqlite:" + path + ": " + (c->db ? sqlite3_errmsg(c->db) : sqlite3_errstr(rc));
    return nullptr;
  }
  sqlite3_extended_result_codes(c->db, 1);
  sqlite3_busy_handler(c->db, WaitForLock, nullptr);
  try {
    Exec(c->db, "PRAGMA journal_mode = WAL", "setting WAL mode");
    Exec(c->db, "PRAGMA synchronous = FULL", "setting synchronous");
    Exec(c->db, "PRAGMA foreign_keys = ON", "setting foreign keys");
  } catch (const StoreUnavailable& e) {
    *why = "sqlite:" + path + ": " + e.what();
    return nullptr;
  }
  return c;
}

class SqliteStore : public Store {
 public:
  explicit SqliteStore(std::string path) : path_(std::move(path)) {}

  // Opens the file and checks, before the server takes a request, that it is a board's (or
  // new), whole, and can be written: else one line and no server.
  bool Open(std::string* why) {
    auto c = Connect(path_, why);
    if (!c) return false;
    try {
      Whole(*c);
      Migrate(*c);
      Probe(*c);
    } catch (const std::runtime_error& e) {
      *why = "sqlite:" + path_ + ": " + e.what();
      return false;
    }
    free_.push_back(std::move(c));
    pinger_ = Connect(path_, why);
    return pinger_ != nullptr;
  }

  SubmitResult Submit(const NewRun& run) override { return batches_.Submit(run); }

  std::optional<std::string> NameOwner(const std::string& name) override {
    Lease c(*this);
    return Owner(*c, name);
  }

  std::optional<Standing> FindRun(const std::string& id) override {
    Lease c(*this);
    // One snapshot for the run and its board's figures.
    Exec(c->db, "BEGIN", "starting a read");
    std::optional<Standing> s;
    try {
      s = StandingOf(*c, id);
    } catch (...) {
      sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    sqlite3_exec(c->db, "COMMIT", nullptr, nullptr, nullptr);
    return s;
  }

  std::optional<StoredRun> Run(const std::string& id) override {
    Lease c(*this);
    Query q(*c, kRunById);
    q.Bind(1, id);
    if (!q.Step()) return std::nullopt;
    StoredRun r;
    r.id = q.Text(0);
    r.board = q.Text(1);
    r.name = q.Text(2);
    r.time = static_cast<std::int32_t>(q.Int(3));
    r.frames = static_cast<std::uint32_t>(q.Int(4));
    r.submittedMs = q.Int(5);
    r.bytes = q.Text(6);
    return r;
  }

  BoardPage Page(const std::string& board, std::int64_t offset, std::int64_t limit) override {
    Lease c(*this);
    Exec(c->db, "BEGIN", "starting a read");
    BoardPage page;
    try {
      {
        Query b(*c, kBoardOf);
        b.Bind(1, board);
        if (b.Step()) {
          page.of = b.Int(0);
          page.version = b.Int(1);
        }
      }
      Query q(*c, kPage);
      q.Bind(1, board).Bind(2, limit).Bind(3, offset);
      std::int64_t rank = offset;
      while (q.Step()) page.entries.push_back(EntryAt(q, ++rank));
    } catch (...) {
      sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    sqlite3_exec(c->db, "COMMIT", nullptr, nullptr, nullptr);
    return page;
  }

  std::int64_t Version(const std::string& board) override {
    Lease c(*this);
    Query q(*c, kVersion);
    q.Bind(1, board);
    return q.Step() ? q.Int(0) : 0;
  }

  std::int64_t RankFor(const std::string& board, std::int32_t time) override {
    Lease c(*this);
    Query q(*c, kAtOrAhead);
    q.Bind(1, board).Bind(2, std::int64_t{time});
    q.Step();
    return q.Int(0) + 1;
  }

  std::vector<BoardSummary> Dailies(std::uint32_t from, std::uint32_t to) override {
    Lease c(*this);
    Query q(*c, kDailies);
    q.Bind(1, std::int64_t{from}).Bind(2, std::int64_t{to});
    return Summaries(*c, q);
  }

  std::vector<BoardSummary> Layouts(std::int64_t limit) override {
    Lease c(*this);
    Query q(*c, kLayouts);
    q.Bind(1, limit);
    return Summaries(*c, q);
  }

  void Ping() override {
    std::lock_guard lock(pingMutex_);
    Query q(*pinger_, kPing);
    q.Step();
  }

  void ProbeWrite() override {
    std::lock_guard lock(pingMutex_);
    Probe(*pinger_);
  }

  std::string Describe() override {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path_, ec);
    return "sqlite:" + (ec ? path_ : absolute.string());
  }

 private:
  // A connection from the pool for the length of one operation.
  class Lease {
   public:
    explicit Lease(SqliteStore& s) : s_(s), c_(s.Take()) {}
    ~Lease() { s_.Give(std::move(c_)); }
    Connection& operator*() { return *c_; }
    Connection* operator->() { return c_.get(); }

   private:
    SqliteStore& s_;
    std::unique_ptr<Connection> c_;
  };

  std::unique_ptr<Connection> Take() {
    std::unique_lock lock(mutex_);
    const auto deadline = DeadlineWithin(kOperationWait);
    for (;;) {
      if (!free_.empty()) {
        auto c = std::move(free_.back());
        free_.pop_back();
        return c;
      }
      if (open_ < kMaxConnections) break;
      if (returned_.wait_until(lock, deadline) == std::cv_status::timeout && free_.empty() &&
          open_ >= kMaxConnections)
        throw StoreUnavailable("sqlite: every connection is busy");
    }
    ++open_;
    lock.unlock();
    std::string why;
    auto c = Connect(path_, &why);
    if (!c) {
      lock.lock();
      --open_;
      returned_.notify_one();
      throw StoreUnavailable(why);
    }
    return c;
  }

  void Give(std::unique_ptr<Connection> c) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(c));
    returned_.notify_one();
  }

  // A file with tables and no schema version is another program's: a board's tables are not
  // to be added to it. A damaged file is refused before it answers a request half the time.
  void Whole(Connection& c) {
    std::int64_t version = 0, tables = 0;
    {
      Query q(c, kSchemaVersion);
      if (q.Step()) version = q.Int(0);
    }
    {
      Query q(c, kTables);
      if (q.Step()) tables = q.Int(0);
    }
    if (version == 0 && tables > 0)
      throw std::runtime_error("not a board's file: it holds " + std::to_string(tables) +
                               " tables of something else");
    Query check(c, "PRAGMA quick_check(1)");
    std::string verdict = check.Step() ? check.Text(0) : std::string("no answer");
    if (verdict == "ok") return;
    std::replace(verdict.begin(), verdict.end(), '\n', ' ');  // one line in the log
    throw std::runtime_error("damaged: " + verdict);
  }

  // A write that changes nothing: the schema version set to itself, committed to the disk.
  static void Probe(Connection& c) {
    Transaction t(c);
    std::int64_t version = 0;
    {
      Query q(c, kSchemaVersion);
      if (q.Step()) version = q.Int(0);
    }
    Exec(c.db, ("PRAGMA user_version = " + std::to_string(version)).c_str(), "writing");
    t.Commit();
  }

  void Migrate(Connection& c) {
    Transaction t(c);
    std::int64_t version = 0;
    {
      Query q(c, "PRAGMA user_version");
      if (q.Step()) version = q.Int(0);
    }
    board::Migrate("sqlite", version, [&](const Migration& m) {
      Exec(c.db, m.sql, "migrating the schema");
      Exec(c.db, ("PRAGMA user_version = " + std::to_string(m.version)).c_str(),
           "recording the schema version");
    });
    t.Commit();
  }

  // One transaction for a batch of runs, each kept as if alone, in order.
  void Commit(const GroupCommit::Batch& batch) {
    Lease c(*this);
    Transaction t(*c);
    for (GroupCommit::Pending* p : batch) p->result = Keep(*c, *p->run);
    t.Commit();
  }

  // A run, within the batch's transaction. Everything that could turn it away is looked at
  // before anything is written, so a run turned away leaves nothing to undo: the file's write
  // lock is this transaction's, and what it reads cannot change under it.
  SubmitResult Keep(Connection& c, const NewRun& run) {
    SubmitResult result;
    if (const auto owner = Owner(c, run.name); owner && *owner != run.keyHash) {
      result.status = Submitted::kNameTaken;
      return result;
    }
    if (auto stored = StandingOf(c, run.id)) {
      result.status = Submitted::kStored;
      result.standing = *stored;
      return result;
    }
    Query(c, kClaimName).Bind(1, run.name).Bind(2, run.keyHash).Bind(3, run.submittedMs).Step();
    Query(c, kAddBoard).Bind(1, run.board).Bind(2, std::int64_t{run.dailyDate}).Step();
    {
      Query add(c, kAddRun);
      add.Bind(1, run.id).Bind(2, run.board).Bind(3, run.name).Bind(4, std::int64_t{run.time});
      add.Bind(5, std::int64_t{run.frames}).Bind(6, run.submittedMs).Blob(7, run.bytes);
      add.Step();
    }
    const std::int64_t seq = sqlite3_last_insert_rowid(c.db);
    Query(c, kCountRun).Bind(1, run.board).Step();
    std::optional<std::int64_t> before;  // the player's time on the board until now
    {
      Query has(c, kEntryTime);
      if (has.Bind(1, run.board).Bind(2, run.name).Step()) before = has.Int(0);
    }
    {
      Query better(c, kBetterEntry);
      better.Bind(1, run.board).Bind(2, run.name).Bind(3, std::int64_t{run.time}).Bind(4, seq);
      better.Bind(5, run.id).Bind(6, run.submittedMs).Step();
    }
    if (!before) Query(c, kCountEntry).Bind(1, run.board).Step();
    if (before && run.time < *before) Query(c, kDropTime).Bind(1, run.board).Bind(2, *before).Step();
    result.status = Submitted::kCreated;
    if (before && run.time >= *before) {
      result.standing = Place(c, run.id, run.board, run.name, run.time);
      return result;
    }
    Query(c, kAddTime).Bind(1, run.board).Bind(2, std::int64_t{run.time}).Step();
    // The player's entry is the newest at its time (this transaction is the file's only
    // writer, and rowids only grow): every player at its time or faster is ahead of it, or it.
    Standing& s = result.standing;
    s.id = run.id;
    s.board = run.board;
    s.time = s.best = run.time;
    {
      Query of(c, kBoardOf);
      of.Bind(1, run.board);
      if (!of.Step()) throw StoreUnavailable("sqlite: a run's board is missing");
      s.of = of.Int(0);
    }
    Query ahead(c, kAtOrAhead);
    ahead.Bind(1, run.board).Bind(2, std::int64_t{run.time});
    ahead.Step();
    s.rank = ahead.Int(0);
    return result;
  }

  static std::optional<std::string> Owner(Connection& c, const std::string& name) {
    Query q(c, kNameOwner);
    q.Bind(1, name);
    if (!q.Step()) return std::nullopt;
    return q.Text(0);
  }

  static Entry EntryAt(Query& q, std::int64_t rank) {
    Entry e;
    e.rank = rank;
    e.name = q.Text(0);
    e.time = static_cast<std::int32_t>(q.Int(1));
    e.id = q.Text(2);
    e.submittedMs = q.Int(3);
    return e;
  }

  // The player's place on a board, within the caller's transaction.
  Standing Place(Connection& c, const std::string& id, const std::string& board,
                 const std::string& name, std::int32_t time) {
    Standing s;
    s.id = id;
    s.board = board;
    s.time = time;
    std::int64_t seq = 0;
    {
      Query q(c, kEntryOf);
      q.Bind(1, board).Bind(2, name);
      if (!q.Step()) throw StoreUnavailable("sqlite: a run's entry is missing");
      s.best = static_cast<std::int32_t>(q.Int(0));
      seq = q.Int(1);
      s.of = q.Int(2);
    }
    Query ahead(c, kAhead);
    ahead.Bind(1, board).Bind(2, std::int64_t{s.best}).Bind(3, seq);
    ahead.Step();
    s.rank = ahead.Int(0) + 1;
    return s;
  }

  std::optional<Standing> StandingOf(Connection& c, const std::string& id) {
    std::string board, name;
    std::int32_t time = 0;
    {
      Query q(c, kRunHead);
      q.Bind(1, id);
      if (!q.Step()) return std::nullopt;
      board = q.Text(0);
      name = q.Text(1);
      time = static_cast<std::int32_t>(q.Int(2));
    }
    return Place(c, id, board, name, time);
  }

  std::vector<BoardSummary> Summaries(Connection& c, Query& q) {
    std::vector<BoardSummary> out;
    while (q.Step()) {
      BoardSummary b;
      b.board = q.Text(0);
      b.dailyDate = static_cast<std::uint32_t>(q.Int(1));
      b.of = q.Int(2);
      b.runs = q.Int(3);
      out.push_back(std::move(b));
    }
    for (BoardSummary& b : out) {
      Query l(c, kLeader);
      l.Bind(1, b.board);
      if (l.Step()) b.leader = EntryAt(l, 1);
    }
    return out;
  }

  static constexpr int kMaxConnections = 32;
  std::string path_;
  std::mutex mutex_;
  GroupCommit batches_{[this](const GroupCommit::Batch& batch) { Commit(batch); }};
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> free_;
  int open_ = 1;
  std::mutex pingMutex_;
  std::unique_ptr<Connection> pinger_;  // Health's own (health.h)
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, std::string* why) {
  auto store = std::make_unique<SqliteStore>(path);
  if (!store->Open(why)) return nullptr;
  return store;
}

}  // namespace board
