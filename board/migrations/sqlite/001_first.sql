-- The first schema: players, boards, every accepted run, and each player's best per board.
CREATE TABLE players (
  name TEXT PRIMARY KEY,       -- trimmed UTF-8, 1 to 16 characters
  key_hash TEXT NOT NULL,      -- hex of the generichash of the player's 32-byte key
  created INTEGER NOT NULL     -- ms since 1970 UTC
);

CREATE TABLE boards (
  board TEXT PRIMARY KEY,          -- daily/yyyy-mm-dd or layout/ID
  daily_date INTEGER NOT NULL,     -- yyyymmdd, 0 for a layout
  entries INTEGER NOT NULL DEFAULT 0,  -- players on it, kept with each new entry
  runs INTEGER NOT NULL DEFAULT 0      -- accepted runs on it
);
CREATE INDEX boards_by_date ON boards (daily_date);
CREATE INDEX boards_by_runs ON boards (daily_date, runs);

CREATE TABLE runs (
  seq INTEGER PRIMARY KEY,         -- the order runs came in: ties go to the earlier
  id TEXT NOT NULL UNIQUE,         -- hex of the generichash of the bytes
  board TEXT NOT NULL REFERENCES boards (board),
  name TEXT NOT NULL REFERENCES players (name),
  time INTEGER NOT NULL,
  frames INTEGER NOT NULL,
  submitted INTEGER NOT NULL,      -- ms since 1970 UTC
  bytes BLOB NOT NULL
);

CREATE TABLE entries (
  board TEXT NOT NULL REFERENCES boards (board),
  name TEXT NOT NULL REFERENCES players (name),
  time INTEGER NOT NULL,
  seq INTEGER NOT NULL,            -- the run that set the time
  run_id TEXT NOT NULL,
  submitted INTEGER NOT NULL,
  PRIMARY KEY (board, name)
);
CREATE INDEX entries_by_rank ON entries (board, time, seq);
