-- Players on each board at each time, kept with the entries: a place is the sum of the counts
-- of the times ahead plus the equal times set earlier, not a count of every entry ahead (whose
-- fresh rows an index-only scan must look up in the table one by one).
CREATE TABLE board_times (
  board text COLLATE "C" NOT NULL REFERENCES boards (board),
  time integer NOT NULL,
  players bigint NOT NULL,
  PRIMARY KEY (board, time)
);
INSERT INTO board_times (board, time, players)
  SELECT board, time, count(*) FROM entries GROUP BY board, time;
