// Measuring which renderer costs less where no name tells what the accelerated one runs on
// (under Wine, its Direct3D adapter is a card from Wine's own table): the process's CPU per
// frame on the title, every thread's, against one software frame of the same window.
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "platform/sdl/sdl_host.h"
#include "platform/sdl/sdl_internal.h"

namespace zsdl {
namespace {

constexpr int kStretchFrames = 20;
constexpr std::size_t kStretches = 3;
constexpr int kSoftwareRuns = 3;

// Any thread.
std::vector<SDL_Surface*> DecodePictures(const std::vector<std::string>& paths, int sideLimit) {
  std::vector<SDL_Surface*> surfaces;
  for (const std::string& path : paths) {
    std::string error;
    surfaces.push_back(path.empty() ? nullptr : DecodePicture(path, sideLimit, &error));
  }
  return surfaces;
}

// The pictures a switch would make textures for again; those still loading come to whichever
// renderer there is when they arrive.
void StartDecoding(RendererTrial& t) {
  const State& s = S();
  std::vector<std::string> paths;
  for (const Picture& p : s.pictures) paths.push_back(p.texture != nullptr ? p.path : std::string());
  t.decoded = std::async(std::launch::async, DecodePictures, std::move(paths), s.pictureSideLimit);
}

void FreeSurfaces(const std::vector<SDL_Surface*>& surfaces) {
  for (SDL_Surface* surface : surfaces) SDL_FreeSurface(surface);
}

}  // namespace

void EndRendererTrial() {
  RendererTrial& t = S().trial;
  t.active = false;
  if (!t.decoded.valid()) return;
  StopReads(true);  // the decode in hand fails at its next read
  FreeSurfaces(t.decoded.get());
  StopReads(false);
}

void MeasureRenderer() {
  State& s = S();
  RendererTrial& t = s.trial;
  if (!t.active) return;
  if (t.decoded.valid()) {
    if (t.decoded.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    t.active = false;
    SwitchToSoftwareRenderer(t.decoded.get());
    return;
  }
  const double now = ProcessCpuSeconds();
  // Frames of the loading would count the loader's decoding, and frames in the background
  // are not drawn: the stretch starts again after them.
  if (s.pendingLoads > 0 || !Active() || t.startCpu < 0) {
    t.startCpu = now;
    t.frames = 0;
    return;
  }
  if (++t.frames < kStretchFrames) return;
  t.stretchMs.push_back((now - t.startCpu) * 1000.0 / t.frames);
  t.startCpu = now;
  t.frames = 0;
  if (t.stretchMs.size() < kStretches) return;
  int width = 0;
  int height = 0;
  // The software renderer draws the window's pixels; Direct3D's back buffer may be smaller.
  SDL_GetWindowSizeInPixels(s.window, &width, &height);
  if (SoftwareCostsLess(t.stretchMs, SoftwareFrameMs(width, height))) {
    StartDecoding(t);
  } else {
    t.active = false;
  }
}

// What the software renderer does each frame, on surfaces: a blended picture over the whole
// 640x480 screen it draws into, that scaled onto the window's pixels (StretchRows), and those
// copied once more as the window's update copies them. The fastest of a few runs, so that a
// preemption does not count. Should any of it fail, the software renderer is not known to be
// cheaper: infinity.
double SoftwareFrameMs(int width, int height) {
  double best = std::numeric_limits<double>::infinity();
  if (width <= 0 || height <= 0) return best;
  SDL_Surface* window = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Surface* shown = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Surface* screen =
      SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Surface* picture =
      SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* renderer = screen != nullptr ? SDL_CreateSoftwareRenderer(screen) : nullptr;
  if (renderer != nullptr && window != nullptr && shown != nullptr && picture != nullptr) {
    SDL_FillRect(picture, nullptr, SDL_MapRGBA(picture->format, 200, 120, 40, 128));
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, picture);
    if (texture != nullptr) {
      SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
      const SDL_Rect box{0, 0, width, height};
      const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
      for (int run = 0; run < kSoftwareRuns; ++run) {
        const Uint64 start = SDL_GetPerformanceCounter();
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderFlush(renderer);
        StretchRows(screen, window, box);
        SDL_BlitSurface(window, nullptr, shown, nullptr);
        const double ms = static_cast<double>(SDL_GetPerformanceCounter() - start) * 1000.0 / frequency;
        if (ms < best) best = ms;
      }
      SDL_DestroyTexture(texture);
    }
  }
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(window);
  SDL_FreeSurface(shown);
  SDL_FreeSurface(screen);
  SDL_FreeSurface(picture);
  return best;
}

}  // namespace zsdl
