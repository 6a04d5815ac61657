/*
 * Runs posted jobs on a fixed set of threads that share one mutex-guarded deque. TryPost turns a
 * job away when the deque is full, while Post blocks on room_ until there is space or the pool is
 * stopping. Each worker waits on ready_, takes the front job, signals room_ and runs the job
 * outside the lock. The destructor sets stopping_ and wakes every thread, but a worker returns
 * only once the deque is empty, so queued jobs still run before the joins.
 */
#include "board/workers.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace board {

Workers::Workers(std::size_t threads, std::size_t queue, const char* name, int nice)
    : capacity_(queue), nice_(nice) {
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this, name] { Work(name); });
}

Workers::~Workers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  room_.notify_all();
  for (auto& t : threads_) t.join();
}

bool Workers::TryPost(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (jobs_.size() >= capacity_) return false;
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

void Workers::Post(std::function<void()> job) {
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return jobs_.size() < capacity_ || stopping_; });
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void Workers::Work(const char* name) {
  pthread_setname_np(pthread_self(), name);
  // On Linux a nice value is a thread's own: this pool's alone.
  if (nice_ != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice_);
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    room_.notify_one();
    job();
  }
}

}  // namespace board
