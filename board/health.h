// What /healthz answers: only what the server can do now. A thread of its own asks the store
// a question every quarter second, on a connection of its own and with a deadline of its own,
// so a database that freezes turns /healthz 503 within a second and a half, however busy or
// stuck the requests are. A write that failed keeps it 503 until a write goes in again: the
// next submission's, or the thread's own probe, every few seconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "board/store.h"

namespace board {

class Health {
 public:
  explicit Health(Store& store);  // the store answered just now: the start checked it
  ~Health();
  Health(const Health&) = delete;
  Health& operator=(const Health&) = delete;

  // True when the store answers and writes go in; else false, with the line in `why`.
  bool Good(std::string* why);
  void WriteFailed(const std::string& why);
  void WriteWent();

  static constexpr auto kEvery = std::chrono::milliseconds(250);
  static constexpr auto kStale = std::chrono::milliseconds(1000);  // no answer for this long: 503
  static constexpr auto kProbeEvery = std::chrono::seconds(5);

 private:
  using Clock = std::chrono::steady_clock;
  void Watch();
  bool GoodLocked(std::string* why);
  void Turned(bool good, const std::string& why);  // logs a change of answer

  Store& store_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  Clock::time_point answered_;   // the store's last answer
  std::string unanswered_;       // why the last question failed, when it did
  bool writeFailed_ = false;
  std::string writeWhy_;
  Clock::time_point probed_{};  // the failed write, then each probe since
  bool saidGood_ = true;
  std::thread thread_;
};

}  // namespace board
