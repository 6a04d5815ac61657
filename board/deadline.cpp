/*
 * Keeps one request deadline per thread, far future by default; each DeadlineScope sets it and
 * restores the previous one, so scopes nest.
 */
#include "board/deadline.h"

#include <algorithm>

namespace board {

namespace {
thread_local SteadyTime deadline = SteadyTime::max();
}  // namespace

SteadyTime RequestDeadline() { return deadline; }

SteadyTime DeadlineWithin(std::chrono::milliseconds most) {
  return std::min(deadline, std::chrono::steady_clock::now() + most);
}

DeadlineScope::DeadlineScope(SteadyTime at) : before_(deadline) { deadline = at; }
DeadlineScope::~DeadlineScope() { deadline = before_; }

}  // namespace board
