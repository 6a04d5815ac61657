-- A run's standing, and a batch of runs kept, each in one call: a server's batch of
-- submissions is one round trip, where each step of each run cost a round trip of its own,
-- and every other writer of the board waits for the batch that holds its row.

-- Where a kept run's player stands on its board: the player's entry, the board's size, the
-- entries ahead (the players of every faster time, and those who set the same time earlier).
-- No row for a run not kept.
CREATE FUNCTION run_standing(p_id text,
                             OUT board text, OUT run_time integer, OUT best_time integer,
                             OUT players bigint, OUT place bigint)
RETURNS SETOF record LANGUAGE sql STABLE AS $$
  SELECT r.board, r.time, e.time, b.entries,
         (SELECT coalesce(sum(t.players), 0)::bigint FROM board_times t
           WHERE t.board = e.board AND t.time < e.time) +
         (SELECT count(*) FROM entries a
           WHERE a.board = e.board AND a.time = e.time AND a.seq < e.seq) + 1
    FROM runs r JOIN entries e ON e.board = r.board AND e.name = r.name
    JOIN boards b ON b.board = r.board
   WHERE r.id = p_id
$$;

-- Keeps a run in the caller's transaction, which holds its board's row already (keep_runs
-- below locks it): what this reads of the board cannot change under it. Whatever could turn the run
-- away is looked at before anything is written, so a run turned away leaves nothing to undo.
-- kept_as: 0 kept now, 1 the same bytes were kept before (the standing is that run's), 2 the
-- name is another key's (nothing else is set).
CREATE FUNCTION keep_run(p_id text, p_board text, p_name text, p_key_hash text,
                         p_time integer, p_frames integer, p_submitted bigint, p_bytes bytea,
                         OUT kept_as integer, OUT run_time integer, OUT best_time integer,
                         OUT players bigint, OUT place bigint)
LANGUAGE plpgsql AS $$
DECLARE
  held text;
  new_seq bigint;
  before integer;
  first boolean;
BEGIN
  SELECT p.key_hash INTO held FROM players p WHERE p.name = p_name;
  IF held IS NOT NULL AND held <> p_key_hash THEN
    kept_as := 2;
    RETURN;
  END IF;
  IF EXISTS (SELECT 1 FROM runs r WHERE r.id = p_id) THEN
    kept_as := 1;
    SELECT s.run_time, s.best_time, s.players, s.place INTO run_time, best_time, players, place
      FROM run_standing(p_id) s;
    RETURN;
  END IF;
  IF held IS NULL THEN
    -- A name is no board's: another server may claim it meanwhile, and then this does nothing.
    INSERT INTO players (name, key_hash, created) VALUES (p_name, p_key_hash, p_submitted)
      ON CONFLICT (name) DO NOTHING;
    IF NOT FOUND THEN
      SELECT p.key_hash INTO held FROM players p WHERE p.name = p_name;
      IF held <> p_key_hash THEN
        kept_as := 2;
        RETURN;
      END IF;
    END IF;
  END IF;
  INSERT INTO runs (id, board, name, time, frames, submitted, bytes)
    VALUES (p_id, p_board, p_name, p_time, p_frames, p_submitted, p_bytes)
    RETURNING seq INTO new_seq;
  INSERT INTO entries (board, name, time, seq, run_id, submitted)
    VALUES (p_board, p_name, p_time, new_seq, p_id, p_submitted)
    ON CONFLICT (board, name) DO NOTHING;
  first := FOUND;
  IF first THEN
    INSERT INTO board_times AS t (board, time, players) VALUES (p_board, p_time, 1)
      ON CONFLICT (board, time) DO UPDATE SET players = t.players + 1;
  ELSE
    SELECT e.time INTO before FROM entries e WHERE e.board = p_board AND e.name = p_name;
    IF p_time < before THEN
      UPDATE entries e SET time = p_time, seq = new_seq, run_id = p_id, submitted = p_submitted
        WHERE e.board = p_board AND e.name = p_name;
      INSERT INTO board_times AS t (board, time, players) VALUES (p_board, p_time, 1)
        ON CONFLICT (board, time) DO UPDATE SET players = t.players + 1;
      UPDATE board_times t SET players = t.players - 1 WHERE t.board = p_board AND t.time = before;
    END IF;
  END IF;
  UPDATE boards b SET runs = b.runs + 1, entries = b.entries + (CASE WHEN first THEN 1 ELSE 0 END)
    WHERE b.board = p_board;
  kept_as := 0;
  IF first OR p_time < before THEN
    -- The player's entry is the newest at its time (the board's runs come in one at a time,
    -- and seq only grows): every player at its time or faster is ahead of it, or it.
    run_time := p_time;
    best_time := p_time;
    SELECT b.entries INTO players FROM boards b WHERE b.board = p_board;
    SELECT coalesce(sum(t.players), 0)::bigint INTO place FROM board_times t
      WHERE t.board = p_board AND t.time <= p_time;
  ELSE
    SELECT s.run_time, s.best_time, s.players, s.place INTO run_time, best_time, players, place
      FROM run_standing(p_id) s;
  END IF;
END
$$;

-- A server's batch of runs, kept in order in the caller's transaction, one row each as
-- keep_run gives it. The batch is a JSON array of objects with the fields id, board,
-- daily_date, name, key_hash, time, frames, submitted and bytes (the replay in hex). Its boards
-- are made and locked first, in the order of their names: every writer of a board holds its
-- row to the end, and two servers' batches never wait for each other in a circle over boards.
CREATE FUNCTION keep_runs(batch jsonb)
RETURNS TABLE (kept_as integer, run_time integer, best_time integer, players bigint, place bigint)
LANGUAGE plpgsql AS $$
DECLARE
  run jsonb;
BEGIN
  INSERT INTO boards (board, daily_date)
    SELECT DISTINCT r->>'board', (r->>'daily_date')::integer FROM jsonb_array_elements(batch) r
     ORDER BY 1
    ON CONFLICT (board) DO NOTHING;
  PERFORM 1 FROM boards b
    WHERE b.board IN (SELECT r->>'board' FROM jsonb_array_elements(batch) r)
    ORDER BY b.board FOR NO KEY UPDATE;
  FOR run IN SELECT r FROM jsonb_array_elements(batch) WITH ORDINALITY AS e(r, n) ORDER BY n LOOP
    RETURN QUERY SELECT * FROM keep_run(run->>'id', run->>'board', run->>'name',
                                        run->>'key_hash', (run->>'time')::integer,
                                        (run->>'frames')::integer, (run->>'submitted')::bigint,
                                        decode(run->>'bytes', 'hex'));
  END LOOP;
END
$$;
