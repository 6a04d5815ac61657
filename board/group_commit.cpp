#include "board/group_commit.h"

#include <algorithm>

namespace board {

SubmitResult GroupCommit::Submit(const NewRun& run) {
  Place me;
  me.pending.run = &run;
  me.deadline = RequestDeadline();
  std::unique_lock lock(mutex_);
  queue_.push_back(&me);
  while (!me.done) {
    if (committing_) {
      me.wake.wait(lock);
      continue;
    }
    // Nobody is committing: this thread takes the oldest waiting runs, its own among them
    // or not, and commits them for everyone.
    committing_ = true;
    const auto n = static_cast<std::ptrdiff_t>(std::min(queue_.size(), most_));
    std::vector<Place*> taken(queue_.begin(), queue_.begin() + n);
    queue_.erase(queue_.begin(), queue_.begin() + n);
    lock.unlock();
    Batch batch;
    batch.reserve(taken.size());
    for (Place* w : taken) batch.push_back(&w->pending);
    SteadyTime deadline = SteadyTime::max();
    for (Place* w : taken) deadline = std::min(deadline, w->deadline);
    std::exception_ptr error;
    try {
      DeadlineScope scope(deadline);
      commit_(batch);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    committing_ = false;
    // Each waiter is woken only when it has something to do: its run is committed, or it is
    // the oldest left and commits next.
    for (Place* w : taken) {
      w->error = error;
      w->done = true;
      if (w != &me) w->wake.notify_one();
    }
    if (!queue_.empty() && queue_.front() != &me) queue_.front()->wake.notify_one();
  }
  if (me.error) std::rethrow_exception(me.error);
  return me.pending.result;
}

std::size_t GroupCommit::Waiting() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace board
