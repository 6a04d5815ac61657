// The board's storage: every operation the rules need, whatever the engine. Each engine is a
// file of its own (sqlite_store.cpp, postgres_store.cpp) holding its SQL, every statement with
// bound parameters; its schema is the numbered files in migrations/ENGINE/, applied in order
// at start-up. Several servers may share one database: whatever two of them could race for
// (a name's owner, a player's best, a run's bytes) is settled inside the database by unique
// keys and ON CONFLICT, never in a server's memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace board {

// Thrown by any operation when the database cannot answer now (gone, full, locked too long, or
// not within the request's deadline, deadline.h); the HTTP layer answers 503. The message is
// one line naming what failed.
struct StoreUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A run the re-run accepted, as it is to be kept.
struct NewRun {
  std::string id;                // the run's name: a hash of its bytes
  std::string board;             // "daily/2026-12-17" or "layout/ID"
  std::uint32_t dailyDate = 0;   // yyyymmdd of a daily board, 0 for a layout
  std::string name;              // the player's name, trimmed and checked
  std::string keyHash;           // hex of the hash of the player's key
  std::int32_t time = 0;         // the re-run's time in frames
  std::uint32_t frames = 0;
  std::int64_t submittedMs = 0;  // the server's clock, ms since 1970 UTC
  std::string bytes;             // the replay file
};

// Where a stored run's player stands on its board.
struct Standing {
  std::string id;
  std::string board;
  std::int32_t time = 0;   // this run's time
  std::int32_t best = 0;   // the player's best time on the board
  std::int64_t rank = 0;   // the player's place, 1 first; equal times by who set them first
  std::int64_t of = 0;     // players on the board
};

enum class Submitted {
  kCreated,    // a new run, kept; the standing is after it
  kStored,     // the same bytes were kept before; the standing is that run's
  kNameTaken,  // the name belongs to another key; nothing was kept
};

struct SubmitResult {
  Submitted status = Submitted::kNameTaken;
  Standing standing;
};

struct StoredRun {
  std::string id;
  std::string board;
  std::string name;
  std::int32_t time = 0;
  std::uint32_t frames = 0;
  std::int64_t submittedMs = 0;
  std::string bytes;
};

// One player's line on a board.
struct Entry {
  std::int64_t rank = 0;
  std::string name;
  std::int32_t time = 0;
  std::string id;                // the run that set the time
  std::int64_t submittedMs = 0;  // when that run came in
};

struct BoardPage {
  std::int64_t of = 0;  // players on the board
  std::vector<Entry> entries;
  std::int64_t version = 0;  // the board's version (Store::Version) the page was read at
};

struct BoardSummary {
  std::string board;
  std::uint32_t dailyDate = 0;
  std::int64_t of = 0;    // players
  std::int64_t runs = 0;  // accepted runs, every one counted
  std::optional<Entry> leader;
};

class Store {
 public:
  virtual ~Store() = default;

  // Keeps a run in a transaction, shared with the runs submitted at the same moment, and
  // answers only after it commits: claims the name for the key when nobody holds it, keeps
  // the bytes unless the same bytes are already kept, and makes the run the player's entry on
  // its board when it is faster than their best.
  virtual SubmitResult Submit(const NewRun& run) = 0;

  // The hash of the key that owns a name, if anyone does (a check before the costly re-run;
  // Submit settles it again).
  virtual std::optional<std::string> NameOwner(const std::string& name) = 0;
  // The standing of a run already kept, by its id.
  virtual std::optional<Standing> FindRun(const std::string& id) = 0;
  // Both, for a submission's look before its re-run; an engine may ask them in one go.
  struct Known {
    std::optional<std::string> owner;  // NameOwner(name)
    std::optional<Standing> stored;    // FindRun(id)
  };
  virtual Known Look(const std::string& name, const std::string& id);
  virtual std::optional<StoredRun> Run(const std::string& id) = 0;

  // `limit` entries from place `offset` + 1, fastest first, from the board's index, with the
  // board's size and version in the same snapshot.
  virtual BoardPage Page(const std::string& board, std::int64_t offset, std::int64_t limit) = 0;
  // The board's version now, from its own row: the count of its accepted runs, which every
  // Submit that changes its entries raises in the same transaction. A page read at the version
  // the board still has is the page a read now would give. 0 for a board with no run.
  virtual std::int64_t Version(const std::string& board) = 0;
  // The place a new run of `time` would take: after every equal time already there.
  virtual std::int64_t RankFor(const std::string& board, std::int32_t time) = 0;
  // Daily boards of dates from `from` to `to` (yyyymmdd, both included), newest first; only
  // boards with a run.
  virtual std::vector<BoardSummary> Dailies(std::uint32_t from, std::uint32_t to) = 0;
  // The layout boards with the most runs, most first.
  virtual std::vector<BoardSummary> Layouts(std::int64_t limit) = 0;

  // Throws StoreUnavailable unless the database answers a query now. Asked on a connection
  // of its own, so a pool busy with requests never makes a healthy database look stuck.
  virtual void Ping() = 0;
  // Throws StoreUnavailable unless a write goes in and commits now; it changes nothing.
  virtual void ProbeWrite() = 0;
  // The file or database, for the start line: never a password.
  virtual std::string Describe() = 0;
};

// Opens the database a --db value names, `sqlite:PATH` or `postgresql://...`, brings its
// schema up to this build's version and checks it is whole and can be written: a server starts
// whole or not at all. Null, with one line in `why`, when it cannot; so is a database that
// holds another program's tables and no board's.
std::unique_ptr<Store> OpenStore(const std::string& db, std::string* why);

// Each engine's opener, in its own file.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path, std::string* why);
std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, std::string* why);

// A migration: the schema's version `version` is made by running `sql` on version - 1.
struct Migration {
  int version = 0;
  const char* sql = nullptr;
};
// This build's migrations for an engine ("sqlite", "postgres"), in order, from
// migrations/ENGINE/NNN_*.sql.
const std::vector<Migration>& Migrations(const std::string& engine);
// Brings a schema at `version` up to this build's: `apply` runs each later migration of the
// engine, in order, in the caller's transaction. Throws std::runtime_error, naming both, when
// the schema is newer than this build's.
void Migrate(const std::string& engine, std::int64_t version,
             const std::function<void(const Migration&)>& apply);

}  // namespace board
