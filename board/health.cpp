/*
 * Implements Health: the constructor starts a thread that runs Watch until the destructor sets
 * stop_, wakes it and joins it. Every kEvery, Watch asks the store under a kStale deadline. It
 * calls Ping, or ProbeWrite once a write has failed and kProbeEvery has passed. Then it records
 * the answer. Good reads that state; WriteFailed and WriteWent set it from outside. One mutex
 * guards it all.
 */
#include "board/health.h"

#include <pthread.h>

#include "board/deadline.h"
#include "board/log.h"

namespace board {

Health::Health(Store& store) : store_(store), answered_(Clock::now()) {
  thread_ = std::thread([this] { Watch(); });
}

Health::~Health() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool Health::Good(std::string* why) {
  std::lock_guard lock(mutex_);
  return GoodLocked(why);
}

// The caller holds mutex_. An unanswered question outranks a long silence, which outranks a failed
// write, so only one reason is given.
bool Health::GoodLocked(std::string* why) {
  const auto quiet = Clock::now() - answered_;
  bool good = true;
  if (!unanswered_.empty()) {
    good = false;
    *why = unanswered_;
  } else if (quiet > kStale) {
    good = false;
    *why = "the storage has not answered for " +
                     std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count()) +
                     " ms";
  } else if (writeFailed_) {
    good = false;
    *why = "writes fail: " + writeWhy_;
  }
  Turned(good, good ? std::string() : *why);
  return good;
}

void Health::WriteFailed(const std::string& why) {
  std::lock_guard lock(mutex_);
  writeFailed_ = true;
  writeWhy_ = why;
  // The first probe comes kProbeEvery after the failure, e.g. a write failing at 0 s is probed at
  // 5 s or later.
  probed_ = Clock::now();
}

void Health::WriteWent() {
  std::lock_guard lock(mutex_);
  writeFailed_ = false;
}

void Health::Turned(bool good, const std::string& why) {
  if (good == saidGood_) return;
  saidGood_ = good;
  Log(good ? "healthz: 200 again" : "healthz: 503: " + why);
}

void Health::Watch() {
  pthread_setname_np(pthread_self(), "board-health");
  std::unique_lock lock(mutex_);
  while (!stop_) {
    const bool probe = writeFailed_ && Clock::now() - probed_ >= kProbeEvery;
    if (probe) probed_ = Clock::now();
    // Unlocked during the call, so Good and WriteFailed never wait on a frozen store.
    lock.unlock();
    std::string failure;
    {
      DeadlineScope deadline(Clock::now() + kStale);
      try {
        if (probe)
          store_.ProbeWrite();
        else
          store_.Ping();
      } catch (const StoreUnavailable& e) {
        failure = e.what();
      } catch (const std::exception& e) {
        failure = e.what();
      }
    }
    lock.lock();
    if (failure.empty()) {
      answered_ = Clock::now();
      unanswered_.clear();
      if (probe) writeFailed_ = false;
    } else if (!probe) {
      unanswered_ = failure;
    } else {
      writeWhy_ = failure;
    }
    std::string why;
    GoodLocked(&why);  // a change is logged even when nobody asks
    wake_.wait_for(lock, kEvery, [this] { return stop_; });
  }
}

}  // namespace board
