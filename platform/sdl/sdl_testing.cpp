// Read-back hooks for the SDL back end's tests and the asset checks.
#include "platform/sdl/sdl_testing.h"

#include "platform/sdl/sdl_internal.h"

namespace sdl_testing {

using namespace zsdl;

// Reads one pixel back through the renderer; before initialisation, or for a point off the
// 640x480-style screen, it returns 0, the same as a black pixel.
std::uint32_t ReadPixel(int x, int y) {
  State& s = S();
  if (!s.initialised || x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return 0;
  FlushClear();
  const SDL_Rect rect{x, y, 1, 1};
  Uint32 pixel = 0;
  if (SDL_RenderReadPixels(s.renderer, &rect, SDL_PIXELFORMAT_ARGB8888, &pixel, 4) != 0) return 0;
  // The ARGB read's alpha byte is dropped, leaving 0xRRGGBB.
  return pixel & 0xFFFFFFu;
}

std::vector<std::uint32_t> ReadScreen() {
  State& s = S();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kScreenWidth) * kScreenHeight);
  if (s.initialised) FlushClear();
  // The pitch is one ARGB row of the screen, 4 bytes per pixel; any failure returns an empty
  // vector rather than the zeros already allocated.
  if (!s.initialised || SDL_RenderReadPixels(s.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                             pixels.data(), kScreenWidth * 4) != 0)
    return {};
  for (std::uint32_t& p : pixels) p &= 0xFFFFFFu;
  return pixels;
}

void FinishLoads() {
  State& s = S();
  if (!s.initialised) return;
  s.loader.SetPaused(false);
  // The worker holds back after each picture until it is finished here.
  for (;;) {
    s.loader.WaitIdle();
    const int before = s.pendingLoads;
    FinishCompletedLoads();
    if (s.pendingLoads == 0 || s.pendingLoads == before) break;
  }
}

void PauseLoads(bool paused) {
  S().loadsHeld = false;  // the test decides from here, not the first present
  S().loader.SetPaused(paused);
}

std::uint64_t AssetBytesRead() { return zsdl::AssetBytesRead(); }

bool GraphSize(int graphHandle, int* width, int* height) {
  const Picture* p = FindPicture(graphHandle);
  if (p == nullptr || p->texture == nullptr) return false;
  if (width != nullptr) *width = p->width;
  if (height != nullptr) *height = p->height;
  return true;
}

bool SoundSamples(int soundHandle, std::vector<float>* samples, int* rate, int* channels) {
  const Sound* sound = FindSound(soundHandle);
  if (sound == nullptr || sound->chunk == nullptr || samples == nullptr) return false;
  int frequency = 0;
  Uint16 format = 0;
  int count = 0;
  // Mix_QuerySpec gives 0 when the mixer is not open; the chunk's bytes are in the mixer's format,
  // which picks the decoding below.
  if (Mix_QuerySpec(&frequency, &format, &count) == 0) return false;
  const Uint8* bytes = sound->chunk->abuf;
  const std::size_t length = sound->chunk->alen;
  samples->clear();
  switch (format) {
    case AUDIO_S16SYS:
      // A trailing odd byte is skipped; -32768 maps to -1.0 and 32767 to just under 1.
      for (std::size_t i = 0; i + 1 < length; i += 2) {
        Sint16 v;
        SDL_memcpy(&v, bytes + i, 2);
        samples->push_back(static_cast<float>(v) / 32768.0f);
      }
      break;
    case AUDIO_F32SYS:
      for (std::size_t i = 0; i + 3 < length; i += 4) {
        float v;
        SDL_memcpy(&v, bytes + i, 4);
        samples->push_back(v);
      }
      break;
    case AUDIO_S32SYS:
      for (std::size_t i = 0; i + 3 < length; i += 4) {
        Sint32 v;
        SDL_memcpy(&v, bytes + i, 4);
        samples->push_back(static_cast<float>(static_cast<double>(v) / 2147483648.0));
      }
      break;
    // Unsigned 8-bit centres on 128: 0 gives -1.0, 128 gives 0, 255 gives 0.9921875.
    case AUDIO_U8:
      for (std::size_t i = 0; i < length; ++i) {
        samples->push_back((static_cast<float>(bytes[i]) - 128.0f) / 128.0f);
      }
      break;
    default:
      // Formats not handled above leave samples cleared and report failure.
      return false;
  }
  if (rate != nullptr) *rate = frequency;
  if (channels != nullptr) *channels = count;
  return true;
}

void WindowSize(int* width, int* height) {
  int w = 0;
  int h = 0;
  // Without a window both sizes come back 0.
  if (S().window != nullptr) SDL_GetWindowSize(S().window, &w, &h);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}


std::string RendererName() {
  SDL_RendererInfo info{};
  if (S().renderer == nullptr || SDL_GetRendererInfo(S().renderer, &info) != 0) return {};
  return info.name;
}

std::string LearntRendererName() { return S().learntRendererName; }

void AssumeGpuDevice(bool assume) { S().assumeGpuDevice = assume; }

void SwitchToSoftwareRenderer() { zsdl::SwitchToSoftwareRenderer(); }

void MeasureRenderer() {
  // A fresh trial drops every stretch measured before, so the next frames start the measurement
  // from nothing.
  S().trial = RendererTrial{};
  S().trial.active = true;
}

std::string RendererTrialStage() {
  const RendererTrial& t = S().trial;
  if (!t.active) return "done";
  // A pending decode means the measurement already chose the software renderer.
  return t.decoded.valid() ? "decoding" : "measuring";
}

}  // namespace sdl_testing
