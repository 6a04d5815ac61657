// The deadline of the request in hand on this thread: the handlers' pool sets it before each
// handler, and the store gives up its waits for the database then, so a database that
// freezes costs a request no more than its deadline.
#pragma once

#include <chrono>

namespace board {

using SteadyTime = std::chrono::steady_clock::time_point;

// This thread's request deadline; none set: the far future.
SteadyTime RequestDeadline();
// The earlier of the request's deadline and `most` from now.
SteadyTime DeadlineWithin(std::chrono::milliseconds most);

// Sets this thread's request deadline for the scope's life.
class DeadlineScope {
 public:
  explicit DeadlineScope(SteadyTime deadline);
  ~DeadlineScope();
  DeadlineScope(const DeadlineScope&) = delete;
  DeadlineScope& operator=(const DeadlineScope&) = delete;

 private:
  SteadyTime before_;
};

}  // namespace board
