// Requests on a desktop: one worker thread makes them in turn, so a board that is slow or
// never answers costs the game's frames nothing.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/http.h"
#include "platform/http_exchange.h"

namespace http {

namespace {

class Worker {
 public:
  // At the game's end: a request under way is told to stop and given a moment; one that a
  // client cannot cut short is left to the process's exit, its worker never waited out.
  void Stop() {
    std::unique_lock lock(mutex_);
    stop_ = true;
    wake_.notify_all();
    if (!thread_.joinable()) return;
    const bool ended = finished_.wait_for(lock, std::chrono::seconds(2), [this] { return ended_; });
    lock.unlock();
    if (ended) thread_.join();
    else thread_.detach();
  }

  Ticket Start(Request request) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    const Ticket ticket = ++last_;
    queue_.emplace_back(ticket, std::move(request));
    wake_.notify_all();
    return ticket;
  }

  std::optional<Response> Take(Ticket ticket) {
    std::lock_guard lock(mutex_);
    const auto it = done_.find(ticket);
    if (it == done_.end()) return std::nullopt;
    Response response = std::move(it->second);
    done_.erase(it);
    return response;
  }

  int Pending() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(queue_.size() + done_.size()) + (busy_ ? 1 : 0);
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) break;
      auto [ticket, request] = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      Response response = Exchange(request, stop_);
      lock.lock();
      busy_ = false;
      done_.emplace(ticket, std::move(response));
    }
    ended_ = true;
    finished_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  bool ended_ = false;
  std::deque<std::pair<Ticket, Request>> queue_;
  std::map<Ticket, Response> done_;
  std::atomic<bool> stop_{false};
  bool busy_ = false;
  Ticket last_ = 0;
  std::thread thread_;
};

// Made once and never destroyed: a worker left running at the exit still finds it there.
Worker& TheWorker() {
  static Worker* const worker = new Worker;
  static const struct AtExit {
    ~AtExit() { worker->Stop(); }
  } atExit;
  return *worker;
}

}  // namespace

Ticket Start(Request request) { return TheWorker().Start(std::move(request)); }
std::optional<Response> Take(Ticket ticket) { return TheWorker().Take(ticket); }
int Pending() { return TheWorker().Pending(); }

int RetryAfterSeconds(const char* value, std::size_t size) {
  long seconds = 0;
  std::size_t i = 0;
  while (i < size && (value[i] == ' ' || value[i] == '\t')) ++i;
  const std::size_t first = i;
  for (; i < size && value[i] >= '0' && value[i] <= '9'; ++i)
    seconds = std::min(seconds * 10 + (value[i] - '0'), 86400L);
  return i > first ? static_cast<int>(seconds) : -1;
}

}  // namespace http
