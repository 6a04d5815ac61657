// Background loading: the worker decodes files; textures are made on the main thread,
// which alone may touch the renderer.
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/sdl_internal.h"

namespace zsdl {

void Loader::Start(bool audioOpen) {
  std::lock_guard lock(mutex_);
  if (worker_.joinable()) return;
  stop_ = false;
  paused_ = false;
  audioOpen_ = audioOpen;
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
    // Sounds first: their decoder briefly holds twice a sound's size, which then overlaps
    // fewer finished pictures.
    auto next = std::find_if(jobs_.begin(), jobs_.end(), [](const LoadJob& j) { return !j.picture; });
    if (next == jobs_.end()) next = jobs_.begin();
    LoadJob job = std::move(*next);
    jobs_.erase(next);
    busy_ = true;
    const bool audioOpen = audioOpen_;
    lock.unlock();
    if (job.picture) {
      job.surface = DecodePicture(job.path);
      job.ok = job.surface != nullptr;
    } else {
      job.chunk = DecodeSound(job.path, audioOpen, &job.ok);
#ifdef __GLIBC__
      // The decoder's thousands of small pieces are free now; give their pages back.
      malloc_trim(0);
#endif
    }
    lock.lock();
    done_.push_back(std::move(job));
    busy_ = false;
    if (jobs_.empty() || PictureWaiting()) idle_.notify_all();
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
