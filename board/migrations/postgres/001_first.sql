-- The first schema: players, boards, every accepted run, and each player's best per board.
-- Names and boards compare byte for byte (COLLATE "C"), whatever the database's locale.
CREATE TABLE players (
  name text COLLATE "C" PRIMARY KEY,  -- trimmed UTF-8, 1 to 16 characters
  key_hash text NOT NULL,             -- hex of the generichash of the player's 32-byte key
  created bigint NOT NULL             -- ms since 1970 UTC
);

CREATE TABLE boards (
  board text COLLATE "C" PRIMARY KEY,  -- daily/yyyy-mm-dd or layout/ID
  daily_date integer NOT NULL,         -- yyyymmdd, 0 for a layout
  entries bigint NOT NULL DEFAULT 0,   -- players on it, kept with each new entry
  runs bigint NOT NULL DEFAULT 0       -- accepted runs on it
);
CREATE INDEX boards_by_date ON boards (daily_date);
CREATE INDEX boards_by_runs ON boards (daily_date, runs);

CREATE TABLE runs (
  seq bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,  -- the order runs came in: ties go to the earlier
  id text COLLATE "C" NOT NULL UNIQUE,  -- hex of the generichash of the bytes
  board text COLLATE "C" NOT NULL REFERENCES boards (board),
  name text COLLATE "C" NOT NULL REFERENCES players (name),
  time integer NOT NULL,
  frames integer NOT NULL,
  submitted bigint NOT NULL,            -- ms since 1970 UTC
  bytes bytea NOT NULL
);

CREATE TABLE entries (
  board text COLLATE "C" NOT NULL REFERENCES boards (board),
  name text COLLATE "C" NOT NULL REFERENCES players (name),
  time integer NOT NULL,
  seq bigint NOT NULL,                  -- the run that set the time
  run_id text COLLATE "C" NOT NULL,
  submitted bigint NOT NULL,
  PRIMARY KEY (board, name)
);
CREATE INDEX entries_by_rank ON entries (board, time, seq);
