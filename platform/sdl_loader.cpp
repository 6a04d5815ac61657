// Background loading: the worker decodes files; textures are made on the main thread,
// which alone may touch the renderer.
#include "platform/sdl_internal.h"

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
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  std::lock_guard lock(mutex_);
  jobs_.clear();
  for (LoadJob& job : done_) {
    if (job.surface != nullptr) SDL_FreeSurface(job.surface);
    if (job.chunk != nullptr) Mix_FreeChunk(job.chunk);
  }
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
  std::lock_guard lock(mutex_);
  std::vector<LoadJob> done;
  done.swap(done_);
  return done;
}

void Loader::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return (jobs_.empty() && !busy_) || !worker_.joinable() || stop_; });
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
    wake_.wait(lock, [this] { return stop_ || (!paused_ && !jobs_.empty()); });
    if (stop_) return;
    LoadJob job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    const bool audioOpen = audioOpen_;
    const int sideLimit = pictureSideLimit_;
    lock.unlock();
    if (job.picture) {
      job.surface = DecodePicture(job.path, sideLimit, &job.error);
      job.ok = job.surface != nullptr;
    } else {
      job.chunk = DecodeSound(job.path, audioOpen, &job.ok);
    }
    lock.lock();
    done_.push_back(std::move(job));
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

void SubmitLoad(bool picture, int handle, const char* path) {
  State& s = S();
  s.pendingLoads += 1;
  LoadJob job;
  job.picture = picture;
  job.index = handle & ~kTagMask;
  job.path = path;
  job.generation = s.generation;
  s.loader.Submit(std::move(job));
}

void FinishCompletedLoads() {
  State& s = S();
  if (!s.initialised || s.pendingLoads == 0) return;
  for (LoadJob& job : s.loader.TakeDone()) {
    if (job.generation != s.generation) {
      if (job.surface != nullptr) SDL_FreeSurface(job.surface);
      if (job.chunk != nullptr) Mix_FreeChunk(job.chunk);
      continue;
    }
    if (job.picture) {
      FinishPictureLoad(job);
    } else {
      FinishSoundLoad(job);
    }
    s.pendingLoads -= 1;
  }
}

}  // namespace zsdl

using namespace zsdl;

int SetUseASyncLoadFlag(int flag) {
  S().asyncLoads = flag != FALSE;
  return 0;
}

int GetASyncLoadNum() {
  FinishCompletedLoads();
  return S().pendingLoads;
}
