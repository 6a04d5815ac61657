-- Players on each board at each time, kept with the entries: a place is the sum of the counts
-- of the times ahead plus the equal times set earlier, not a count of every entry ahead.
CREATE TABLE board_times (
  board TEXT NOT NULL REFERENCES boards (board),
  time INTEGER NOT NULL,
  players INTEGER NOT NULL,
  PRIMARY KEY (board, time)
);
INSERT INTO board_times (board, time, players)
  SELECT board, time, count(*) FROM entries GROUP BY board, time;
