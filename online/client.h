// The game's side of the board: sends the waiting runs in the order ridden, one at a time,
// and fetches the day's board for the title; every step is a request started on one frame
// and its answer taken on a later one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"

namespace online {

// How requests are made: the platform's client in the game, a fake in the tests.
struct Transport {
  std::function<http::Ticket(http::Request)> start = http::Start;
  std::function<std::optional<http::Response>(http::Ticket)> take = http::Take;
};

// What the board said of one run.
struct Answer {
  std::string file;   // its name in the outbox
  int status = 0;     // 200 or 201 on the board; 0 no answer yet (it waits), else refused
  std::string board;  // "daily/2026-12-17", "layout/..."
  std::int32_t time = 0;
  std::int32_t best = -1;  // the player's best on that board, when the board says
  int rank = 0;
  int of = 0;
  std::string line;   // the board's line for a refusal, or why no answer came
};

// One row of a board.
struct Entry {
  int rank = 0;
  std::string name;
  std::int32_t time = 0;
};

class Client {
 public:
  Client(std::string board, std::string keyHex, Transport transport = {});

  // The name runs are sent under; empty holds every run back until one is given.
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Name() const { return name_; }
  // A pass over the outbox: at the start and after each race. A pass ends when the outbox
  // is empty or the board cannot be reached; a busy board (429, 503) is tried again after
  // its Retry-After.
  void Kick() { wanted_ = true; }
  // Moves every request on by what has arrived; `now` in seconds of a steady clock.
  void Poll(double now);

  // The latest answer about each run sent, newest last; bounded.
  const std::vector<Answer>& Answers() const { return answers_; }
  // Answers so far, those no longer kept included.
  std::uint64_t Answered() const { return answered_; }
  // True once the board said the name is taken (409): the runs wait for another name.
  bool NameTaken() const { return nameTaken_; }
  void ClearNameTaken() { nameTaken_ = false; }

  // The day's board (daily/yyyy-mm-dd), fetched at most once a minute while wanted.
  void WatchDay(std::string board) {
    if (board != day_) {
      day_ = std::move(board);
      dayFetched_ = -1e9;
      top_.clear();
      dayOf_ = 0;
    }
  }
  const std::vector<Entry>& DayTop() const { return top_; }
  // The player's place on the day's board, 0 when not on its first hundred.
  int DayRank() const;
  int DayOf() const { return dayOf_; }

  // The body of a submission, for the board's POST /api/runs.
  static std::string SubmissionBody(const std::string& name, const std::string& keyHex,
                                    const std::string& runBytes);

 private:
  void SendNext(double now);
  void Sending(const http::Response& r, double now);
  void Fetched(const http::Response& r);

  std::string board_;
  std::string keyHex_;
  Transport transport_;
  std::string name_;
  bool wanted_ = false;
  bool nameTaken_ = false;
  double notBefore_ = 0;
  std::optional<http::Ticket> sending_;
  std::string sendingFile_;
  std::vector<Answer> answers_;
  std::uint64_t answered_ = 0;
  std::string day_;
  double dayFetched_ = -1e9;
  std::optional<http::Ticket> fetching_;
  std::vector<Entry> top_;
  std::vector<Entry> dayRows_;
  int dayOf_ = 0;
};

// "1st", "2nd", "3rd", "4th", "11th", "21st" ...
std::string Ordinal(int n);

}  // namespace online
