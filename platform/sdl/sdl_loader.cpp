// Background loading: what the loader decodes and how its results are taken in; the
// loader itself is a worker thread (sdl_loader_thread.cpp) or, in a browser, a few files
// a frame on the page's own thread (sdl_web.cpp). Textures are made on the main thread,
// which alone may touch the renderer.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_host.h"

namespace zsdl {
namespace {

std::atomic<bool> g_stopping{false};
std::atomic<std::uint64_t> g_bytesRead{0};

// A stop is seen between pieces of one long read (a WAV's samples come in a single read).
constexpr std::size_t kReadPiece = 256 * 1024;

SDL_RWops* Inner(SDL_RWops* asset) { return static_cast<SDL_RWops*>(asset->hidden.unknown.data1); }

Sint64 SDLCALL AssetSize(SDL_RWops* asset) { return SDL_RWsize(Inner(asset)); }

// A stop refuses seeks as well as reads: the Vorbis reader, seeking back for a page it
// cannot read, would otherwise go round for ever.
Sint64 SDLCALL AssetSeek(SDL_RWops* asset, Sint64 offset, int whence) {
  if (LoadsStopped()) return SDL_SetError("stopped");
  return SDL_RWseek(Inner(asset), offset, whence);
}

size_t SDLCALL AssetRead(SDL_RWops* asset, void* to, size_t size, size_t count) {
  if (size == 0) return 0;
  const size_t wanted = size * count;
  size_t done = 0;
  while (done < wanted) {
    if (LoadsStopped()) {
      SDL_SetError("stopped");
      break;
    }
    const size_t piece = std::min(wanted - done, kReadPiece);
    const size_t got = SDL_RWread(Inner(asset), static_cast<Uint8*>(to) + done, 1, piece);
    done += got;
    g_bytesRead += got;
    if (got < piece) break;
  }
  return done / size;
}

size_t SDLCALL AssetWrite(SDL_RWops*, const void*, size_t, size_t) { return 0; }

int SDLCALL AssetClose(SDL_RWops* asset) {
  const int result = SDL_RWclose(Inner(asset));
  SDL_FreeRW(asset);
  return result;
}

}  // namespace

SDL_RWops* OpenForReading(const std::string& path, std::string* error) {
  errno = 0;
  SDL_RWops* file = SDL_RWFromFile(AssetFile(path).c_str(), "rb");
  // The system's reason where there is one: SDL's own repeats the path.
  if (file == nullptr) *error = errno != 0 ? std::strerror(errno) : SDL_GetError();
  return file;
}

SDL_RWops* OpenAssetFile(const std::string& path, std::string* error) {
  SDL_RWops* file = OpenForReading(path, error);
  if (file == nullptr) return nullptr;
  SDL_RWops* asset = SDL_AllocRW();
  if (asset == nullptr) {
    *error = SDL_GetError();
    SDL_RWclose(file);
    return nullptr;
  }
  asset->type = SDL_RWOPS_UNKNOWN;
  asset->size = AssetSize;
  asset->seek = AssetSeek;
  asset->read = AssetRead;
  asset->write = AssetWrite;
  asset->close = AssetClose;
  asset->hidden.unknown.data1 = file;
  return asset;
}

bool LoadsStopped() { return g_stopping || StopSignalled(); }

void ReportLoadFailure(const std::string& path, const std::string& why) {
  if (LoadsStopped() || !S().reportedFailures.insert(path).second) return;
  std::fprintf(stderr, "zorvan: cannot load %s: %s\n", path.c_str(), why.c_str());
}

std::uint64_t AssetBytesRead() { return g_bytesRead; }

void StopReads(bool stop) { g_stopping = stop; }

std::deque<LoadJob>::iterator NextJob(std::deque<LoadJob>& jobs) {
  // Sounds first: their decoder briefly holds twice a sound's size, which then overlaps
  // fewer finished pictures.
  auto next = std::find_if(jobs.begin(), jobs.end(), [](const LoadJob& j) { return !j.picture; });
  return next != jobs.end() ? next : jobs.begin();
}

void DecodeJob(LoadJob& job, bool audioOpen, int sideLimit) {
  if (job.picture) {
    job.surface = DecodePicture(job.path, sideLimit, &job.error);
    job.ok = job.surface != nullptr;
    job.opaque = job.ok && IsOpaque(job.surface);  // a whole picture's scan, off the main thread
    return;
  }
  job.chunk = DecodeSound(job.path, audioOpen, &job.ok, &job.error);
#ifdef __GLIBC__
  // The decoder's thousands of small pieces are free now; give their pages back.
  malloc_trim(0);
#endif
}

void FreeDecoded(LoadJob& job) {
  if (job.surface != nullptr) SDL_FreeSurface(job.surface);
  if (job.chunk != nullptr) Mix_FreeChunk(job.chunk);
  job.surface = nullptr;
  job.chunk = nullptr;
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
      FreeDecoded(job);
      continue;
    }
    if (job.picture) {
      FinishPictureLoad(job);
    } else {
      FinishSoundLoad(job);
    }
    if (!job.ok) ReportLoadFailure(job.path, job.error);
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
