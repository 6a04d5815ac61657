// A fixed pool of threads behind a bounded queue: the re-runs, and the connections. A flood
// costs at most the queue's length in memory: beyond it a re-run is turned away at once, and
// a connection waits in the kernel's backlog.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace board {

class Workers {
 public:
  // `name` names the threads, as top -H and /proc show them (15 characters at most); `nice`
  // above 0 lets other threads of the machine go first.
  Workers(std::size_t threads, std::size_t queue, const char* name, int nice = 0);
  ~Workers();  // finishes what is queued, then joins
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Queues a job; false, and the job dropped, when the queue is full.
  bool TryPost(std::function<void()> job);
  // Queues a job, waiting for room in the queue first.
  void Post(std::function<void()> job);

 private:
  void Work(const char* name);

  const std::size_t capacity_;
  const int nice_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace board
