// The board's client on a fake transport: which runs go, in what order, and what each of the
// board's answers does to the outbox; the arcade name entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "online/client.h"
#include "online/initials.h"
#include "online/outbox.h"
#include "platform/http.h"
#include "replay/link.h"
#include "tests/unit/harness.h"

namespace {

using online::Client;
using online::Transport;

// Requests are held until the test answers them.
struct FakeBoard {
  // Every request in the order it was asked, with its ticket; tickets start at 1, because `last`
  // is raised before it is handed out.
  std::vector<std::pair<http::Ticket, http::Request>> asked;
  // Answers waiting to be taken by the client's second function; each is erased when taken, so a
  // ticket is answered only once.
  std::map<http::Ticket, http::Response> answers;
  http::Ticket last = 0;

  // The first function records the request and returns a new ticket. The second returns nullopt
  // until Answer has stored a response for that ticket, then returns that response once.
  Transport Wire() {
    return {[this](http::Request r) {
              asked.emplace_back(++last, std::move(r));
              return last;
            },
            [this](http::Ticket t) -> std::optional<http::Response> {
              const auto it = answers.find(t);
              if (it == answers.end()) return std::nullopt;
              http::Response r = it->second;
              answers.erase(it);
              return r;
            }};
  }
  // Answers the latest request to `path` (the address after the board's).
  void Answer(const std::string& path, int status, std::string body, int retryAfter = -1) {
    // Searching from the back finds the latest request to `path`. Earlier requests to the same
    // path stay unanswered.
    for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
      // The client in BoardClient is built with a trailing slash and the clients in the table test
      // without one, so both must give this one prefix.
      if (it->second.url == "http://127.0.0.1:8080" + path) {
        // Status 0 stands for no connection and is the only case given an error text. A
        // `retryAfter` of -1 means the response has none.
        answers[it->first] = http::Response{status, std::move(body), retryAfter, status ? "" : "cannot connect"};
        return;
      }
    }
    // Answering a path that nothing asked for fails the test rather than passing silently.
    ADD_FAILURE() << "nothing asked of " << path;
  }
  // Each comparison adds 1 for a POST and 0 for anything else.
  int Posts() const {
    int n = 0;
    for (const auto& a : asked) n += a.second.method == "POST";
    return n;
  }
  // Takes the latest POST's body and cuts out the text of its "run" field; the 7 skips the opening
  // `"run":"`. LinkBytes decodes that text back to the run's bytes. Returns "" when nothing was
  // posted.
  std::string LastRun() const {
    for (auto it = asked.rbegin(); it != asked.rend(); ++it)
      if (it->second.method == "POST") {
        const std::string& body = it->second.body;
        const std::size_t at = body.find("\"run\":\"") + 7;
        return *replay::LinkBytes(body.substr(at, body.find('"', at) - at));
      }
    return {};
  }
};

// GameTest gives each test an empty working directory of its own before the outbox is used.
class BoardClient : public testing_support::GameTest {
 protected:
  // Puts `bytes` in the outbox under `stem` and stops the test with the outbox's reason if it
  // refuses.
  void Wait(const std::string& stem, const std::string& bytes) {
    std::string name, why;
    ASSERT_TRUE(online::outbox::Add(stem, bytes, &name, &why)) << why;
  }
  // Declared before `client` because members are built in declaration order, and the client's
  // initializer calls `board.Wire()`.
  FakeBoard board;
  Client client{"http://127.0.0.1:8080/", std::string(64, 'a'), board.Wire()};
};

TEST_F(BoardClient, WaitingRunsGoOneAtATimeOldestFirstAndLeaveTheOutboxWhenTheBoardHasThem) {
  // The stems are timestamps. This run is added first but is the newer one, so oldest-first order
  // sends "first" before it.
  Wait("20261217-100000-900", "second");
  Wait("20261217-090000-800", "first");
  client.SetName("ZOR");
  client.Kick();
  client.Poll(0);
  ASSERT_EQ(board.Posts(), 1);
  EXPECT_EQ(board.LastRun(), "first");
  EXPECT_NE(board.asked[0].second.body.find("\"name\":\"ZOR\""), std::string::npos)
      << board.asked[0].second.body;
  EXPECT_NE(board.asked[0].second.body.find("\"key\":\"" + std::string(64, 'a') + "\""),
            std::string::npos);
  // With the first POST still unanswered, another Poll must not start a second one.
  client.Poll(1);
  EXPECT_EQ(board.Posts(), 1) << "a second run went before the first was answered";

  // The 201 answer's rank and "of" reach client.Answers() along with the file name, which the
  // outbox gave the suffix .zrp.
  board.Answer("/api/runs", 201, R"({"id":"x","board":"daily/2026-12-17","time":800,"rank":3,"of":41})");
  client.Poll(2);
  ASSERT_EQ(board.Posts(), 2);
  EXPECT_EQ(board.LastRun(), "second");
  EXPECT_EQ(online::outbox::Waiting(), std::vector<std::string>{"20261217-100000-900.zrp"});
  ASSERT_EQ(client.Answers().size(), 1u);
  EXPECT_EQ(client.Answers()[0].rank, 3);
  EXPECT_EQ(client.Answers()[0].of, 41);
  EXPECT_EQ(client.Answers()[0].file, "20261217-090000-800.zrp");

  // A 200 answer also takes the run out of the outbox.
  board.Answer("/api/runs", 200, R"({"id":"y","board":"layout/1","time":900,"rank":1,"of":1})");
  client.Poll(3);
  // With nothing left waiting, two more polls send nothing.
  client.Poll(4);
  EXPECT_EQ(board.Posts(), 2);
  EXPECT_TRUE(online::outbox::Waiting().empty());
}

TEST_F(BoardClient, EachAnswerOfTheBoardLeavesTheRunWaitingOrDoneAsItShould) {
  struct Case {
    int status;
    const char* body;
    int retryAfter;
    bool waits;           // still in the outbox
    bool triedAgainSoon;  // a second POST in the same pass, after Retry-After
    // The first line TakeRefusedLines gives for this answer. A body that is not JSON falls back to
    // "the board answered 400".
    const char* refusedLine;
  } cases[] = {
      {201, R"({"board":"b","time":1,"rank":1,"of":1})", -1, false, false, ""},
      {422, R"({"error":"disagrees at second 12"})", -1, false, false, "disagrees at second 12"},
      {413, R"({"error":"the body is over 64 KiB"})", -1, false, false, "the body is over 64 KiB"},
      {400, "not json", -1, false, false, "the board answered 400"},
      {429, R"({"error":"slow down"})", 7, true, true, ""},
      {503, R"({"error":"storage unavailable"})", 3, true, true, ""},
      {0, "", -1, true, false, ""},      // no connection: the next start or race
      {502, "<html>", -1, true, false, ""},
      {409, R"({"error":"the name ZOR is taken"})", -1, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Removes the outbox folder so no run left from an earlier case is sent with this one.
    std::filesystem::remove_all(online::outbox::kFolder);
    FakeBoard fake;
    Client one("http://127.0.0.1:8080", std::string(64, 'a'), fake.Wire());
    Wait("20261217-090000-800", "run");
    one.SetName("ZOR");
    one.Kick();
    one.Poll(0);
    // Answered after Poll(0), which made the POST, so Answer finds a request to answer.
    fake.Answer("/api/runs", c.status, c.body, c.retryAfter);
    one.Poll(1);
    EXPECT_EQ(!online::outbox::Waiting().empty(), c.waits);
    const auto lines = online::outbox::TakeRefusedLines();
    EXPECT_EQ(lines.empty() ? "" : lines[0], std::string(c.refusedLine));
    // Taking the refused lines a second time must give none.
    EXPECT_TRUE(online::outbox::TakeRefusedLines().empty()) << "a refused line shown twice";
    // Half a second before Retry-After runs out, for example Poll(7.5) for the 429 case. Cases
    // without Retry-After poll at 1 again. Either way no second POST is allowed yet.
    one.Poll(1 + (c.retryAfter > 0 ? c.retryAfter - 0.5 : 0));
    EXPECT_EQ(fake.Posts(), 1);
    // Ten minutes later, only the 429 and 503 cases have posted again. No connection, 502 and 409
    // keep the run waiting but leave it for a later start.
    one.Poll(1 + 600);
    EXPECT_EQ(fake.Posts(), c.triedAgainSoon ? 2 : 1);
    EXPECT_EQ(one.NameTaken(), c.status == 409);
  }
}

// Without a name, Kick and Poll send nothing. Setting the name lets the next Poll send without
// another Kick.
TEST_F(BoardClient, NoNameHoldsEveryRunBackAndANewStartSendsWhatAFailedPassLeft) {
  Wait("20261217-090000-800", "run");
  client.Kick();
  client.Poll(0);
  EXPECT_EQ(board.Posts(), 0);
  client.SetName("ZOR");
  client.Poll(1);
  ASSERT_EQ(board.Posts(), 1);
  board.Answer("/api/runs", 0, "");
  client.Poll(2);
  // After the failed answer, polling up to second 100 sends no retry.
  client.Poll(100);
  EXPECT_EQ(board.Posts(), 1) << "a failed pass went on";
  // Shares `board`, so tickets keep counting up and Posts() counts the POSTs of both clients.
  Client later("http://127.0.0.1:8080", std::string(64, 'a'), board.Wire());  // the next start
  later.SetName("ZOR");
  later.Kick();
  later.Poll(0);
  EXPECT_EQ(board.Posts(), 2);
  EXPECT_EQ(board.LastRun(), "run");
}

TEST_F(BoardClient, TheDaysBoardIsFetchedAtMostOnceAMinuteAndGivesTheTopThreeAndThePlayersPlace) {
  client.SetName("ZOR");
  client.WatchDay("daily/2026-12-17");
  client.Poll(0);
  ASSERT_EQ(board.asked.size(), 1u);
  // A day's board is fetched as its first 100 entries.
  EXPECT_EQ(board.asked[0].second.url, "http://127.0.0.1:8080/api/boards/daily/2026-12-17?offset=0&limit=100");
  EXPECT_TRUE(client.DayTop().empty());
  board.Answer("/api/boards/daily/2026-12-17?offset=0&limit=100", 200,
               R"({"board":"daily/2026-12-17","of":41,"entries":[
                 {"rank":1,"name":"AAA","time":8000,"id":"1","submitted":"x"},
                 {"rank":2,"name":"B\nB","time":8100,"id":"2","submitted":"x"},
                 {"rank":3,"name":"CC","time":8200,"id":"3","submitted":"x"},
                 {"rank":4,"name":"ZOR","time":8300,"id":"4","submitted":"x"},
                 {"rank":"5","name":7,"time":null}]})");
  // Polls every half second from 0.5 to 59.5, all within a minute of the first fetch.
  for (double t = 0.5; t < 59.9; t += 0.5) client.Poll(t);
  EXPECT_EQ(board.asked.size(), 1u);
  ASSERT_EQ(client.DayTop().size(), 3u);
  // A newline in a name is shown as a space.
  EXPECT_EQ(client.DayTop()[1].name, "B B");
  EXPECT_EQ(client.DayTop()[2].time, 8200);
  // The entry named like the player gives the player's place, here 4th.
  EXPECT_EQ(client.DayRank(), 4);
  EXPECT_EQ(client.DayOf(), 41);
  client.Poll(60.5);
  EXPECT_EQ(board.asked.size(), 2u);
  // A 503 on the second fetch must keep the board read from the first one.
  board.Answer("/api/boards/daily/2026-12-17?offset=0&limit=100", 503, "");
  client.Poll(61);
  EXPECT_EQ(client.DayTop().size(), 3u) << "a failed fetch forgot the board";
}

// One rule for a board's address, the game's settings and zorvan-replay submit alike.
TEST(BoardAddress, AnAddressIsReadToItsHostPortAndPathOrRefusedWithItsLine) {
  const struct Good {
    std::string text;
    // What Url("/api/runs") gives. The path before it is kept and no slash is doubled, so "/a//"
    // gives "/a/api/runs". Queries and fragments are dropped.
    const char* runs;  // the address of its /api/runs
    const char* host;
    int port;
  } good[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/runs", "127.0.0.1", 8080},
      {"https://board.example/zorvan/", "https://board.example/zorvan/api/runs", "board.example", 443},
      {"http://[::1]:9000/a//?x=1#top", "http://[::1]:9000/a/api/runs", "::1", 9000},
      {"http://host?x=/y", "http://host/api/runs", "host", 80},
  };
  for (const Good& g : good) {
    std::string why;
    const auto address = http::ParseAddress(g.text, &why);
    ASSERT_TRUE(address) << g.text << ": " << why;
    EXPECT_EQ(address->Url("/api/runs"), g.runs);
    EXPECT_EQ(address->host, g.host);
    EXPECT_EQ(address->port, g.port);
  }
  const struct Bad {
    std::string text;
    // A piece of text that the refusal's reason must contain.
    const char* line;
  } bad[] = {
      {"", "begins with http:// or https://"},
      {"ftp://host", "begins with http:// or https://"},
      {"HTTP://host", "begins with http:// or https://"},
      {"http://", "names no host"},
      {"https://:443", "names no host"},
      {"http://ada@host", "no user name or password"},
      {"http://host:0", "a number from 1 to 65535"},
      {"http://host:65536", "a number from 1 to 65535"},
      {"http://host:8o", "a number from 1 to 65535"},
      {"http://host:", "a number from 1 to 65535"},
      {"http://[::1", "unclosed ["},
      {"http://[::1]8080", "something after its ]"},
      {"http://[::1]x:8080", "between ] and its port"},
      {"http://host /x", "no space"},
      {"http://host/<x>", "no space"},
      {"http://h\xc3\xa9te", "no space"},
      {"http://host/" + std::string(2000, 'a'), "more than 2,000 characters"},
  };
  for (const Bad& b : bad) {
    std::string why;
    EXPECT_FALSE(http::ParseAddress(b.text, &why)) << b.text;
    EXPECT_NE(why.find(b.line), std::string::npos) << b.text << ": " << why;
  }
}

TEST(Ordinal, NumbersReadAsPlaces) {
  // 11, 12, 13 and 111 take "th" even though they end in 1, 2 or 3; 1003 takes "rd".
  const std::pair<int, const char*> cases[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},
                                               {4, "4th"},   {11, "11th"}, {12, "12th"},
                                               {13, "13th"}, {21, "21st"}, {22, "22nd"},
                                               {101, "101st"}, {111, "111th"}, {1003, "1003rd"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(online::Ordinal(n), text);
}

TEST(Initials, LeftRightChangeTheLetterSpaceMovesOnAndTheThirdSpaceGivesTheName) {
  struct Step {
    // Each step holds its key for `frames` frames in a row.
    char key;  // L, R, S, or '.' for a frame with nothing down
    int frames;
  };
  struct Case {
    std::vector<Step> steps;
    bool given;
    const char* name;
  } cases[] = {
      {{{'S', 1}, {'.', 1}, {'S', 1}, {'.', 1}, {'S', 1}}, true, "AAA"},
      {{{'R', 1}, {'.', 1}, {'S', 1}, {'.', 1}, {'S', 1}, {'.', 1}, {'R', 1}, {'.', 1}, {'S', 1}},
       true, "BBC"},
      {{{'L', 1}, {'.', 1}, {'S', 1}, {'.', 1}, {'S', 1}, {'.', 1}, {'S', 1}}, true, ""},   // space
      {{{'L', 1}, {'.', 1}, {'L', 1}, {'.', 1}, {'S', 1}, {'.', 1}, {'S', 1}, {'.', 1}, {'S', 1}},
       true, "999"},
      {{{'S', 5}, {'.', 1}, {'S', 5}}, false, ""},  // a held SPACE counts once
      {{{'R', 24}, {'.', 1}}, false, ""},
      {{{'R', 24 + 6 * 3}, {'.', 1}, {'S', 1}, {'.', 1}, {'S', 1}, {'.', 1}, {'S', 1}}, true, "EEE"},
  };
  for (const Case& c : cases) {
    online::Initials initials;
    // Input counts only after a frame with nothing down, so keys held when the screen appears do
    // nothing.
    initials.Frame(false, false, false);  // SPACE up once the screen shows
    bool given = false;
    // Stops feeding frames once a name is given.
    for (const Step& s : c.steps)
      for (int i = 0; i < s.frames && !given; ++i)
        given = initials.Frame(s.key == 'L', s.key == 'R', s.key == 'S');
    EXPECT_EQ(given, c.given) << c.name;
    if (c.given) {
      EXPECT_EQ(initials.Name(), c.name);
    }
  }
}

// What a player tapping SPACE and steering through the goal does to the first second of the
// screen, and to a key still held after it: nothing.
TEST(Initials, KeysInTheQuietFramesAndKeysHeldThroughThemGiveNoLetter) {
  // Three quiet frames. Presses during them and keys held through them give nothing, even when
  // held 40 frames longer, past a repeat.
  online::Initials initials(3);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(initials.Frame(false, i != 1, i != 1));
  for (int i = 0; i < 40; ++i) EXPECT_FALSE(initials.Frame(false, true, true));  // past a repeat
  EXPECT_STREQ(initials.Letters(), "AAA");
  EXPECT_EQ(initials.Cursor(), 0);
  // Once the keys are let go, RIGHT then SPACE makes "BBA" with the cursor on the second place, as
  // in an ordinary entry.
  initials.Frame(false, false, false);
  initials.Frame(false, true, false);
  initials.Frame(false, false, true);
  EXPECT_STREQ(initials.Letters(), "BBA");
  EXPECT_EQ(initials.Cursor(), 1);
}

TEST(Initials, TheLettersRunFromAToZThenTheDigitsThenSpaceAndRoundAgain) {
  online::Initials initials;
  initials.Frame(false, false, false);  // RIGHT up once the screen shows
  std::string seen;
  // Each step presses RIGHT and lets it go, so every step counts as a new press. Thirty-eight
  // steps pass 26 letters, 10 digits and a space, then wrap back to A.
  for (int i = 0; i < 38; ++i) {
    seen += initials.Letters()[0];
    initials.Frame(false, true, false);
    initials.Frame(false, false, false);
  }
  EXPECT_EQ(seen, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 A");
}

}  // namespace
