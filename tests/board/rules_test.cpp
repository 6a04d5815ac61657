// The boards' rules without the HTTP layer: names, keys, board names, the daily window, the
// submission rate, and the store's contract on a real SQLite file (or PostgreSQL database).
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

#include "board/core_runs.h"
#include "board/group_commit.h"
#include "board/pages.h"
#include "board/rate.h"
#include "board/store.h"
#include "replay/replay.h"
#include "replay/store.h"
#include "tests/replay/corpus.h"

namespace {

// Each raw name goes through PlayerName: a case with a kept value must come back as exactly that
// text, and a null case must be refused with a reason. The cases show that trimming also removes
// Unicode spaces such as U+00A0 and U+3000, that inner spaces and markup are kept as they are, and
// that the limit counts characters, not bytes: 16 ASCII letters pass and 17 fail, and 16 katakana
// (48 bytes) pass while 17 fail.
TEST(BoardRulesTest, NamesAreTrimmedCheckedAndCounted) {
  struct Case {
    std::string raw;
    const char* kept;  // null: refused
  };
  // The refusals are empty or all-space names, any control character (tab, newline, DEL, C1), and
  // malformed UTF-8. The NUL case is built with an explicit length of 3, because a bare literal
  // would end the string at the NUL.
  const std::vector<Case> cases = {
      {"bob", "bob"},
      {"  bob  ", "bob"},
      {"\u00a0bob\u3000", "bob"},
      {"b o b", "b o b"},
      {"<b>x</b>", "<b>x</b>"},
      {"0123456789abcdef", "0123456789abcdef"},
      {"0123456789abcdefg", nullptr},
      {"ゾルヴァンゾルヴァンゾルヴァンゾ", "ゾルヴァンゾルヴァンゾルヴァンゾ"},  // 16 characters, 48 bytes
      {"ゾルヴァンゾルヴァンゾルヴァンゾル", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"a\tb", nullptr},
      {"a\nb", nullptr},
      {std::string("a\0b", 3), nullptr},
      {"a\x7f", nullptr},
      {"a\u0085", nullptr},               // C1 control
      {"\xc3", nullptr},                  // cut short
      {"\xc0\xaf", nullptr},              // overlong '/'
      {"\xed\xa0\x80", nullptr},          // a surrogate
      {"\xf4\x90\x80\x80", nullptr},      // past U+10FFFF
      {"\xff", nullptr},
  };
  for (const Case& c : cases) {
    // A fresh reason for each case, so that a message left by an earlier refusal cannot satisfy
    // the emptiness check.
    std::string why;
    const auto name = board::PlayerName(c.raw, &why);
    if (c.kept) {
      ASSERT_TRUE(name) << c.raw << ": " << why;
      EXPECT_EQ(*name, c.kept);
    } else {
      EXPECT_FALSE(name) << c.raw;
      EXPECT_FALSE(why.empty());
    }
  }
}

// KeyHash accepts exactly 64 hex digits and returns 64 characters that differ from the key. Being
// off by one in length, a non-hex 'g', an inner space or an empty key all give no value.
TEST(BoardRulesTest, KeysAreSixtyFourHexDigitsAndOnlyTheirHashIsKept) {
  const std::string key(64, 'a');
  const auto hash = board::KeyHash(key);
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash->size(), 64u);
  EXPECT_NE(*hash, key);
  // Letter case is ignored: the optionals compare equal only when both hold the same hash.
  EXPECT_EQ(board::KeyHash(std::string(64, 'A')), hash);  // the same bytes in capitals
  EXPECT_NE(board::KeyHash(std::string(63, 'a') + "b"), hash);
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'g'),
                                std::string(62, 'a') + " a", std::string()})
    EXPECT_FALSE(board::KeyHash(bad)) << bad;
}

// ParseBoard turns a daily name into its date as the digits YYYYMMDD and a layout name into 0. A
// 29 February is accepted only in a leap year.
TEST(BoardRulesTest, BoardNamesAreDailyDatesOrLayoutIds) {
  EXPECT_EQ(board::ParseBoard("daily/2026-12-17"), 20261217u);
  EXPECT_EQ(board::ParseBoard("daily/2028-02-29"), 20280229u);
  EXPECT_EQ(board::ParseBoard("layout/0123456789abcdef"), 0u);
  // These are refused: impossible days or months, a one-digit day, path segments, a trailing
  // slash, a 15-digit id, capital hex digits, a missing prefix and an empty name.
  for (const char* bad : {"daily/2026-02-29", "daily/2026-13-01", "daily/2026-12-1", "daily/../x",
                          "daily/2026-12-17/", "layout/0123456789abcde", "layout/0123456789ABCDEF",
                          "layout/../../etc", "2026-12-17", ""})
    EXPECT_FALSE(board::ParseBoard(bad)) << bad;

  // A run with no daily date gets a layout board name that ParseBoard accepts. That name depends
  // on more than the seed: changing one counter or the skip gives another board.
  replay::Replay run;
  run.seed = 4711;
  EXPECT_TRUE(board::ParseBoard(board::BoardOf(run)));
  replay::Replay other = run;
  other.counters[2] = 1;
  EXPECT_NE(board::BoardOf(run), board::BoardOf(other));  // the counters change the race
  other = run;
  other.skip = 1;
  EXPECT_NE(board::BoardOf(run), board::BoardOf(other));
  run.dailyDate = 20261217;
  EXPECT_EQ(board::BoardOf(run), "daily/2026-12-17");
}

// DailyOpen accepts a run from midnight UTC of the board's date through that whole day and the
// first 15 minutes of the next. Worked: 86400 + 900 - 1 seconds after midnight is still open, and
// one second later it is closed, as is one second before midnight.
TEST(BoardRulesTest, ADailyBoardTakesRunsOnItsDateAndFifteenMinutesAfter) {
  const std::int64_t midnight = 1797465600;  // 2026-12-17T00:00:00Z
  // UtcDate is pinned first, so a wrong midnight constant shows up as its own failure rather than
  // as a wrong window.
  ASSERT_EQ(replay::UtcDate(midnight), 20261217u);
  ASSERT_EQ(replay::UtcDate(midnight - 1), 20261216u);
  struct Case {
    std::int64_t at;
    bool open;
  };
  for (const Case c : {Case{midnight - 1, false}, Case{midnight, true}, Case{midnight + 86399, true},
                       Case{midnight + 86400 + 15 * 60 - 1, true}, Case{midnight + 86400 + 15 * 60, false},
                       Case{midnight + 40 * 86400, false}}) {
    std::string why;
    // The find looks only for a prefix shared by the board's date and the date it closes on, so a
    // message naming either one passes.
    EXPECT_EQ(board::DailyOpen(20261217, c.at, &why), c.open) << c.at - midnight;
    if (!c.open) {
      EXPECT_NE(why.find("2026-12-1"), std::string::npos) << why;
    }
  }
  // For the first closed second the whole message is pinned: it gives the closing moment as the
  // next day at 00:15 UTC.
  std::string why;
  board::DailyOpen(20261217, midnight + 86400 + 15 * 60, &why);
  EXPECT_EQ(why, "the daily board of 2026-12-17 closed at 2026-12-18 00:15 UTC");
}

// CheckRun works on the encoded bytes. The corpus run passes; a run made 40000 frames longer is
// refused with a reason naming 36000; skip is allowed up to 1 << 24, inclusive; bytes that are not
// a replay are refused with a reason.
TEST(BoardRulesTest, RunsOverTheBoardsBoundsAreRefusedBeforeRiding) {
  replay::Replay run = *replay::Decode(corpus::Bytes("straight")).replay;
  std::string why;
  EXPECT_TRUE(board::CheckRun(replay::Encode(run), 0, &why)) << why;

  replay::Replay longRun = run;
  longRun.runs.back().frames += 40000;  // the file is never ridden, so it need not agree
  // The total and the check list are brought in step with the longer run, so that what gets
  // refused is the length and nothing else.
  longRun.frames = static_cast<std::uint32_t>(replay::RunFrames(longRun.runs));
  longRun.checks.resize(longRun.frames / replay::kFramesPerCheck);
  EXPECT_FALSE(board::CheckRun(replay::Encode(longRun), 0, &why));
  EXPECT_NE(why.find("36000"), std::string::npos) << why;

  replay::Replay skipped = run;
  // One past the limit: 16777217 is refused and exactly 16777216 passes.
  skipped.skip = (1ull << 24) + 1;
  EXPECT_FALSE(board::CheckRun(replay::Encode(skipped), 0, &why));
  EXPECT_NE(why.find("16777216"), std::string::npos) << why;
  skipped.skip = 1ull << 24;
  EXPECT_TRUE(board::CheckRun(replay::Encode(skipped), 0, &why)) << why;

  EXPECT_FALSE(board::CheckRun("not a replay", 0, &why));
  EXPECT_FALSE(why.empty());
}

// SubmitRate(3) gives each address its own bucket with a burst of 3. Times are in milliseconds and
// the wait is in seconds: 20000 ms after the bucket empties, one token has come back.
TEST(BoardRulesTest, TheSubmitRateIsABucketPerAddress) {
  board::SubmitRate rate(3);
  int wait = 0;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rate.Take("a", 1000, &wait));
  EXPECT_FALSE(rate.Take("a", 1000, &wait));
  EXPECT_EQ(wait, 20);  // one token every 20 s at 3 a minute
  EXPECT_TRUE(rate.Take("b", 1000, &wait));
  // At 20999 only 19.999 s have passed, so no whole token is back yet; at 21000 there is one.
  EXPECT_FALSE(rate.Take("a", 20999, &wait));
  EXPECT_TRUE(rate.Take("a", 21000, &wait));
  // After a very long gap the bucket holds only 3 tokens, so the fourth take at the same moment is
  // refused.
  EXPECT_TRUE(rate.Take("a", 10'000'000, &wait));  // refilled to the burst, no more
  EXPECT_TRUE(rate.Take("a", 10'000'000, &wait));
  EXPECT_TRUE(rate.Take("a", 10'000'000, &wait));
  EXPECT_FALSE(rate.Take("a", 10'000'000, &wait));
}

// The page's text is the object nlohmann would dump, byte for byte, whatever the names hold.
TEST(BoardPagesTest, APageIsWrittenAsNlohmannDumpsItsObject) {
  // The names cover escapes, an embedded NUL (given an explicit length of 6), an astral character
  // and invalid UTF-8. The split after \xff keeps the hex letters of "bad" out of that escape.
  const std::vector<std::string> names = {
      "bob", "<img src=x>", "a \"quoted\" \\ name", "tab\there", std::string("nul\0in", 6),
      "\x01\x1f\b\f\n\r", "del\x7f", "ゾルヴァン", "\u00a0é", "\U0001F3CD bike",
      "cut\xc3", "\xc0\xaf" "over", "\xed\xa0\x80" "surrogate", "\xff" "bad\x80", ""};
  board::BoardPage page;
  page.of = 1234567;
  std::int64_t rank = 40;
  for (const std::string& name : names) {
    board::Entry e;
    // Ranks start at 41, and the times and ids differ for each entry. The stamps are 3600.123 s
    // apart, so dividing by 1000 drops the milliseconds.
    e.rank = ++rank;
    e.name = name;
    e.time = 18000 + static_cast<std::int32_t>(rank);
    e.id = board::RunId(name);
    e.submittedMs = 1797465600000 + rank * 3'600'123;
    page.entries.push_back(e);
  }
  // Checked with the full list, with one entry and with none, so an empty list must be written as
  // nlohmann writes an empty array.
  for (const std::size_t count : {names.size(), std::size_t{1}, std::size_t{0}}) {
    board::BoardPage part = page;
    part.entries.resize(count);
    nlohmann::json entries = nlohmann::json::array();
    for (const board::Entry& e : part.entries)
      entries.push_back({{"rank", e.rank}, {"name", e.name}, {"time", e.time}, {"id", e.id},
                         {"submitted", replay::UtcStamp(e.submittedMs / 1000)}});
    // A nlohmann object keeps its keys sorted, so PageText must write them in that order: board,
    // entries, of, and for each entry id, name, rank, submitted, time. The dump is compact, leaves
    // non-ASCII unescaped, replaces invalid bytes with U+FFFD and is followed by a newline.
    const nlohmann::json object = {{"board", "daily/2026-12-17"}, {"of", part.of}, {"entries", entries}};
    EXPECT_EQ(board::PageText("daily/2026-12-17", part),
              object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  }
}

// PageCache(2) holds at most two names, each at one version. Find answers only for that exact
// version, and both Keep and Find count as a use.
TEST(BoardPagesTest, KeptPagesAreServedOnlyAtTheirVersionAndTheLeastUsedGoFirst) {
  board::PageCache cache(2);
  const auto text = [](const char* t) { return std::make_shared<const std::string>(t); };
  cache.Keep("a", 5, text("a5"));
  EXPECT_EQ(*cache.Find("a", 5), "a5");
  EXPECT_FALSE(cache.Find("a", 6));
  // An older version never displaces a newer one; a newer one replaces it, as the lines below
  // show.
  cache.Keep("a", 4, text("a4"));  // read before the kept one: it stays
  EXPECT_EQ(*cache.Find("a", 5), "a5");
  cache.Keep("a", 6, text("a6"));
  EXPECT_FALSE(cache.Find("a", 5));
  EXPECT_EQ(*cache.Find("a", 6), "a6");
  // Finding a after keeping b makes b the least recently used, so keeping c evicts b.
  cache.Keep("b", 1, text("b1"));
  EXPECT_TRUE(cache.Find("a", 6));
  cache.Keep("c", 1, text("c1"));  // two at most: b was used least lately
  EXPECT_FALSE(cache.Find("b", 1));
  EXPECT_TRUE(cache.Find("a", 6));
  EXPECT_TRUE(cache.Find("c", 1));
  // The two numbers must stay apart in the key, so that 1 and 10 cannot collide with 11 and 0.
  EXPECT_NE(board::PageCache::Key("daily/2026-12-17", 1, 10), board::PageCache::Key("daily/2026-12-17", 11, 0));
}

// A file of the first schema, with its entries, is brought up to date at opening: the places
// it gives come from the counts of players at each time that its migration makes.
TEST(BoardMigrationTest, AnOlderFilesPlacesAreTheSameAfterItsMigration) {
  ASSERT_GE(sodium_init(), 0);
  // The process id keeps parallel runs apart, and the remove_all clears anything already at that
  // path.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zorvan-board-migrate-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "board.sqlite").string();
  const std::string board = "layout/0123456789abcdef";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Builds a file of the first schema by hand: migration 0's SQL, user_version set to 1, three
    // players with times 500, 400 and 500, and their entries. Opening it must then run the later
    // migrations.
    const std::string sql = std::string(board::Migrations("sqlite").at(0).sql) +
        "; PRAGMA user_version = 1;"
        "INSERT INTO players VALUES ('ann', 'k1', 0), ('bea', 'k2', 0), ('cid', 'k3', 0);"
        "INSERT INTO boards VALUES ('" + board + "', 0, 3, 3);"
        "INSERT INTO runs VALUES (1, 'r1', '" + board + "', 'ann', 500, 900, 0, x'00'),"
        " (2, 'r2', '" + board + "', 'bea', 400, 900, 0, x'00'),"
        " (3, 'r3', '" + board + "', 'cid', 500, 900, 0, x'00');"
        "INSERT INTO entries VALUES ('" + board + "', 'ann', 500, 1, 'r1', 0),"
        " ('" + board + "', 'bea', 400, 2, 'r2', 0), ('" + board + "', 'cid', 500, 3, 'r3', 0);";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  std::string why;
  // RankFor(t) is the place a new time t would take. 399 beats everyone, so 1; 450 comes after the
  // 400, so 2; 500 goes behind both stored 500s, so 4, because equal times rank by who set them
  // first.
  auto store = board::OpenStore("sqlite:" + path, &why);
  ASSERT_TRUE(store) << why;
  EXPECT_EQ(store->RankFor(board, 399), 1);
  EXPECT_EQ(store->RankFor(board, 450), 2);
  EXPECT_EQ(store->RankFor(board, 500), 4);  // after both 500s
  EXPECT_EQ(store->FindRun("r3")->rank, 3);
  board::NewRun dan;
  dan.id = "r4";
  dan.board = board;
  dan.name = "dan";
  dan.keyHash = "k4";
  dan.time = 450;
  dan.frames = 900;
  dan.bytes = "r4";
  // A new player at 450 lands at place 2 of 4, which shows that the migrated counts take new
  // entries.
  const board::SubmitResult kept = store->Submit(dan);
  ASSERT_EQ(kept.status, board::Submitted::kCreated);
  EXPECT_EQ(kept.standing.rank, 2);
  EXPECT_EQ(kept.standing.of, 4);
  // The store is closed before its folder is removed.
  store.reset();
  std::filesystem::remove_all(dir);
}

// Runs that come while a batch commits wait for the next, up to its size; a batch that fails
// fails for each of its runs and no other.
TEST(GroupCommitTest, RunsWaitingTogetherShareTheNextCommitAndItsFailure) {
  // The commit function records each batch under m, then spins until release, so that the first
  // batch stays inside its commit while the other runs queue. A "bad" run throws, which fails its
  // whole batch.
  std::mutex m;
  std::vector<std::vector<std::string>> batches;
  std::atomic<bool> release{false};
  // The 2 is the largest batch. Each pending entry points at its run and carries the result that
  // Submit returns.
  board::GroupCommit group(
      [&](const board::GroupCommit::Batch& batch) {
        std::vector<std::string> ids;
        for (auto* p : batch) ids.push_back(p->run->id);
        {
          std::lock_guard lock(m);
          batches.push_back(ids);
        }
        while (!release) std::this_thread::yield();  // the first batch holds the others back
        for (auto* p : batch) {
          // The throw also leaves the runs before "bad" in that batch unmarked; each caller in the
          // batch receives the error.
          if (p->run->id == "bad") throw std::runtime_error("the disk is full");
          p->result.status = board::Submitted::kCreated;
          p->result.standing.id = p->run->id;
        }
      },
      2);
  const std::vector<std::string> ids = {"first", "a", "bad", "b", "c"};
  std::vector<board::NewRun> runs(ids.size());
  std::vector<std::string> answers(ids.size());
  std::vector<std::thread> threads;
  // Threads start one by one. The first is waited for until its batch is recorded; each later one
  // until Waiting() counts it. That fixes the queue as a, bad, b, c, which batches of two split
  // into {a, bad} and {b, c}.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    runs[i].id = ids[i];
    threads.emplace_back([&, i] {
      try {
        answers[i] = group.Submit(runs[i]).standing.id;
      } catch (const std::runtime_error& e) {
        answers[i] = e.what();
      }
    });
    // One at a time into the line, behind the first batch's commit.
    while (i > 0 && group.Waiting() < i) std::this_thread::yield();
    // The lock is needed because the commit thread writes batches.
    while (i == 0 && [&] {
      std::lock_guard lock(m);
      return batches.empty();
    }())
      std::this_thread::yield();
  }
  // Released only after all four are waiting, so none can join the first batch.
  release = true;
  for (auto& t : threads) t.join();
  const std::vector<std::vector<std::string>> expected = {{"first"}, {"a", "bad"}, {"b", "c"}};
  EXPECT_EQ(batches, expected);
  // Each caller in the failed batch gets the exception's text; the batches that succeeded return
  // their run ids.
  const std::vector<std::string> said = {"first", "the disk is full", "the disk is full", "b", "c"};
  EXPECT_EQ(answers, said);
}

// The store's contract, on a new SQLite file each time; or, when ZORVAN_BOARD_TEST_POSTGRES
// names a PostgreSQL server (a URI up to the database's name, as tests/board/cluster_test.py
// gives it), on a new database there.
class StoreTest : public ::testing::Test {
 protected:
  // Each test gets its own folder and, with a server, its own database named from the process id
  // and a per-process counter, so the names never repeat.
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    dir_ = std::filesystem::temp_directory_path() /
           ("zorvan-board-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::string why;
    if (const char* server = std::getenv("ZORVAN_BOARD_TEST_POSTGRES")) {
      static int made = 0;
      const std::string name = "store_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
      // The variable's URI ends just before a database name, so appending one completes it.
      pqxx::connection admin(std::string(server) + "postgres");
      // A nontransaction is used because PostgreSQL refuses CREATE DATABASE inside a transaction
      // block; quote_name quotes the identifier.
      pqxx::nontransaction(admin).exec0("CREATE DATABASE " + admin.quote_name(name));
      store_ = board::OpenStore(std::string(server) + name, &why);
    } else {
      store_ = board::OpenStore("sqlite:" + (dir_ / "board.sqlite").string(), &why);
    }
    ASSERT_TRUE(store_) << why;
  }
  void TearDown() override {
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Builds a run whose id depends only on its bytes, so equal bytes mean the same run. Frames are
  // time + 500, and every call advances the submission clock by 1 ms, so runs are ordered by when
  // they were made.
  board::NewRun Run(const std::string& name, std::int32_t time, const std::string& bytes,
                    const std::string& boardName = "layout/0123456789abcdef") {
    board::NewRun r;
    r.id = board::RunId(bytes);
    r.board = boardName;
    // boardName must parse, since the result is dereferenced unchecked; layout boards give 0.
    r.dailyDate = *board::ParseBoard(boardName);
    r.name = name;
    // Names starting with 'z' get a key of 'b's and all others a key of 'a's, so "zed" never
    // shares a key with the rest.
    r.keyHash = *board::KeyHash(std::string(64, name[0] == 'z' ? 'b' : 'a'));
    r.time = time;
    r.frames = static_cast<std::uint32_t>(time) + 500;
    r.submittedMs = ++clock_;
    r.bytes = bytes;
    return r;
  }

  std::filesystem::path dir_;
  std::unique_ptr<board::Store> store_;
  std::int64_t clock_ = 1797465600000;
};

// Each step gives the submission's status and standing. Worked: after the 500 and the 400, a 450
// is better yet still second; a 600 is kept as a run, but the best stays 450; a second 450 goes
// behind the first; the bytes "r1" again are stored already and answer with that run's standing,
// place 2 of 3; and a 400 ties the earlier 400, so it is second.
TEST_F(StoreTest, OneEntryPerPlayerTheirBestAndEqualTimesByWhoSetThemFirst) {
  struct Step {
    const char* name;
    std::int32_t time;
    const char* bytes;
    board::Submitted status;
    std::int64_t rank, of;
    std::int32_t best;
  };
  const std::vector<Step> steps = {
      {"ann", 500, "r1", board::Submitted::kCreated, 1, 1, 500},
      {"bea", 400, "r2", board::Submitted::kCreated, 1, 2, 400},
      {"ann", 450, "r3", board::Submitted::kCreated, 2, 2, 450},  // better, still behind
      {"ann", 600, "r4", board::Submitted::kCreated, 2, 2, 450},  // slower: the best stays
      {"cid", 450, "r5", board::Submitted::kCreated, 3, 3, 450},  // equal: behind who was first
      {"bea", 450, "r1", board::Submitted::kStored, 2, 3, 450},   // the same bytes: ann's run
      {"ann", 400, "r6", board::Submitted::kCreated, 2, 3, 400},  // ties bea, who was first
  };
  for (const Step& s : steps) {
    const board::SubmitResult r = store_->Submit(Run(s.name, s.time, s.bytes));
    ASSERT_EQ(r.status, s.status) << s.bytes;
    EXPECT_EQ(r.standing.rank, s.rank) << s.bytes;
    EXPECT_EQ(r.standing.of, s.of) << s.bytes;
    EXPECT_EQ(r.standing.best, s.best) << s.bytes;
    // Even a stored answer carries the id made from the submitted bytes.
    EXPECT_EQ(r.standing.id, board::RunId(s.bytes));
  }
  const board::BoardPage page = store_->Page("layout/0123456789abcdef", 0, 100);
  ASSERT_EQ(page.of, 3);
  ASSERT_EQ(page.entries.size(), 3u);
  EXPECT_EQ(page.entries[0].name, "bea");
  EXPECT_EQ(page.entries[1].name, "ann");
  EXPECT_EQ(page.entries[1].id, board::RunId("r6"));
  EXPECT_EQ(page.entries[2].name, "cid");
  EXPECT_EQ(page.entries[2].rank, 3);
  // Page takes an offset from 0 and a count, so (1, 1) is the second place alone.
  const board::BoardPage second = store_->Page("layout/0123456789abcdef", 1, 1);
  ASSERT_EQ(second.entries.size(), 1u);
  EXPECT_EQ(second.entries[0].rank, 2);
  EXPECT_EQ(second.entries[0].name, "ann");

  EXPECT_EQ(store_->RankFor("layout/0123456789abcdef", 399), 1);
  // A time equal to stored ones goes behind them; 10000 goes after all three.
  EXPECT_EQ(store_->RankFor("layout/0123456789abcdef", 400), 3);  // after both 400s
  EXPECT_EQ(store_->RankFor("layout/0123456789abcdef", 10000), 4);
  // Six runs: every accepted submission counts, the slower ones too, but the repeated bytes do
  // not.
  EXPECT_EQ(store_->Layouts(10).at(0).runs, 6);
  EXPECT_EQ(store_->Layouts(10).at(0).leader->name, "bea");
  ASSERT_TRUE(store_->Run(board::RunId("r4")));
  EXPECT_EQ(store_->Run(board::RunId("r4"))->bytes, "r4");  // every accepted run is kept
}

// The first key to submit a name owns it. Another key is refused with kNameTaken, its run is not
// stored, and the board keeps the 500.
TEST_F(StoreTest, TheFirstKeyOwnsANameAndAnotherKeyKeepsNothing) {
  ASSERT_EQ(store_->Submit(Run("ann", 500, "r1")).status, board::Submitted::kCreated);
  board::NewRun other = Run("ann", 300, "r2");
  other.keyHash = *board::KeyHash(std::string(64, 'c'));
  EXPECT_EQ(store_->Submit(other).status, board::Submitted::kNameTaken);
  EXPECT_FALSE(store_->Run(other.id));
  EXPECT_EQ(store_->Page("layout/0123456789abcdef", 0, 10).entries.at(0).time, 500);
  EXPECT_EQ(store_->NameOwner("ann"), *board::KeyHash(std::string(64, 'a')));
  EXPECT_FALSE(store_->NameOwner("bea"));
  // The look before a re-run gives both answers at once, each there or not.
  const std::vector<std::pair<std::string, std::string>> looks = {
      {"ann", "r1"}, {"ann", "r2"}, {"bea", "r1"}, {"bea", "r2"}};
  // Look must give the same owner as NameOwner and the same stored standing as FindRun, for a
  // known or unknown name and a known or unknown run alike.
  for (const auto& [name, bytes] : looks) {
    const board::Store::Known known = store_->Look(name, board::RunId(bytes));
    const auto found = store_->FindRun(board::RunId(bytes));
    EXPECT_EQ(known.owner, store_->NameOwner(name)) << name << " " << bytes;
    ASSERT_EQ(known.stored.has_value(), found.has_value()) << name << " " << bytes;
    if (!found) continue;
    EXPECT_EQ(known.stored->board, found->board);
    EXPECT_EQ(known.stored->best, found->best);
    EXPECT_EQ(known.stored->rank, found->rank);
    EXPECT_EQ(known.stored->of, found->of);
  }
}

// 8 threads each send 25 runs for one player, 200 in all, and must end with the fastest as the
// only entry.
TEST_F(StoreTest, ThreadsRacingForOnePlayersBestLeaveTheFastest) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // The added term is always 0 to 499, so 1000 is the least possible time, and thread 0's
        // first run makes it.
        const int time = 1000 + (t * 37 + i * 11) % 500;
        board::NewRun r = Run("ann", time, "t" + std::to_string(t) + "-" + std::to_string(i));
        ASSERT_EQ(store_->Submit(r).status, board::Submitted::kCreated);
      }
    });
  for (auto& t : threads) t.join();
  const board::BoardPage page = store_->Page("layout/0123456789abcdef", 0, 10);
  ASSERT_EQ(page.of, 1);
  EXPECT_EQ(page.entries.at(0).time, 1000);
  EXPECT_EQ(store_->Layouts(1).at(0).runs, 200);
  // One player at one time is all the counts hold: every better run moved its count along.
  EXPECT_EQ(store_->RankFor("layout/0123456789abcdef", 999), 1);
  EXPECT_EQ(store_->RankFor("layout/0123456789abcdef", 1000), 2);
  // Any count left behind by a slower best would push these places further back.
  EXPECT_EQ(store_->RankFor("layout/0123456789abcdef", 1 << 30), 2);
}

// What a server's kept pages rely on: a page read at the board's version now is the page now.
TEST_F(StoreTest, ABoardsVersionMovesWithEveryAcceptedRunAndItsPageCarriesIt) {
  // A board's version starts at 0 and rises with every accepted run on it; the page read
  // afterwards carries the same number.
  const std::string board = "layout/0123456789abcdef";
  EXPECT_EQ(store_->Version(board), 0);
  EXPECT_EQ(store_->Page(board, 0, 10).version, 0);
  struct Step {
    const char* name;
    std::int32_t time;
    const char* bytes;
    bool moves;
  };
  // A slower run still moves the version, since it is kept; the same bytes again do not.
  const std::vector<Step> steps = {
      {"ann", 500, "v1", true},   // a first entry
      {"ann", 400, "v2", true},   // a better time
      {"ann", 600, "v3", true},   // slower: a run kept all the same
      {"bea", 300, "v1", false},  // the same bytes again
      {"zed", 300, "v4", true},
  };
  std::int64_t version = 0;
  for (const Step& s : steps) {
    store_->Submit(Run(s.name, s.time, s.bytes));
    const std::int64_t now = store_->Version(board);
    EXPECT_EQ(now != version, s.moves) << s.bytes;
    EXPECT_GE(now, version) << s.bytes;
    version = now;
    EXPECT_EQ(store_->Page(board, 0, 10).version, now) << s.bytes;
  }
  // A run refused for its name, or a run on another board, leaves this board's version alone.
  board::NewRun taken = Run("ann", 100, "v5");
  taken.keyHash = *board::KeyHash(std::string(64, 'c'));
  ASSERT_EQ(store_->Submit(taken).status, board::Submitted::kNameTaken);
  EXPECT_EQ(store_->Version(board), version);
  store_->Submit(Run("ann", 100, "v6", "daily/2026-12-15"));  // another board's run
  EXPECT_EQ(store_->Version(board), version);
}

// Dailies returns daily boards dated within the bounds, newest first, each with its count and
// leader. A board dated before the lower bound is left out, and no layout board appears.
TEST_F(StoreTest, DailiesComeNewestFirstWithTheirWinners) {
  store_->Submit(Run("ann", 500, "d1", "daily/2026-12-15"));
  store_->Submit(Run("bea", 400, "d2", "daily/2026-12-15"));
  store_->Submit(Run("ann", 700, "d3", "daily/2026-12-16"));
  store_->Submit(Run("ann", 700, "d4", "daily/2026-11-01"));
  // The upper bound is inclusive: the board dated on it comes first.
  const auto days = store_->Dailies(20261110, 20261216);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].board, "daily/2026-12-16");
  EXPECT_EQ(days[1].board, "daily/2026-12-15");
  EXPECT_EQ(days[1].of, 2);
  EXPECT_EQ(days[1].leader->name, "bea");
  EXPECT_TRUE(store_->Layouts(10).empty());
}

}  // namespace
