// The background loader on a desktop: one worker thread decodes the files in turn.
#include <algorithm>

#include "platform/sdl/sdl_internal.h"

namespace zsdl {

void Loader::Start(bool audioOpen, int pictureSideLimit) {
  std::lock_guard lock(mutex_);
  if (worker_.joinable()) return;
  stop_ = false;
  paused_ = false;
  audioOpen_ = audioOpen;
  pictureSideLimit_ = pictureSideLimit;
  worker_ = std::thread([this] { Run(); });
}

void Loader::Stop() {
  StopReads(true);  // the decode in hand fails at its next read
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  StopReads(false);
  std::lock_guard lock(mutex_);
  jobs_.clear();
  for (LoadJob& job : done_) FreeDecoded(job);
  done_.clear();
  busy_ = false;
}

void Loader::Submit(LoadJob job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

std::vector<LoadJob> Loader::TakeDone() {
  std::vector<LoadJob> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(done_);
  }
  wake_.notify_all();
  return done;
}

bool Loader::PictureWaiting() const {
  return std::any_of(done_.begin(), done_.end(),
                     [](const LoadJob& j) { return j.picture && j.surface != nullptr; });
}

void Loader::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] {
    return (jobs_.empty() && !busy_) || PictureWaiting() || !worker_.joinable() || stop_;
  });
}

void Loader::SetPaused(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  wake_.notify_all();
}

void Loader::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // One decoded picture at a time waits for its texture, so a busy main thread does not
    // let decoded pictures pile up in memory.
    wake_.wait(lock, [this] { return stop_ || (!paused_ && !jobs_.empty() && !PictureWaiting()); });
    if (stop_) return;
    auto next = NextJob(jobs_);
    LoadJob job = std::move(*next);
    jobs_.erase(next);
    busy_ = true;
    const bool audioOpen = audioOpen_;
    const int sideLimit = pictureSideLimit_;
    lock.unlock();
    DecodeJob(job, audioOpen, sideLimit);
    lock.lock();
    done_.push_back(std::move(job));
    busy_ = false;
    if (jobs_.empty() || PictureWaiting()) idle_.notify_all();
  }
}

}  // namespace zsdl
