// The desktop's window and waiting: X11, Wayland and Windows.
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_host.h"
#include "platform/sdl/sdl_system.h"
#include "platform/sdl/sdl_x11.h"

namespace zsdl {
namespace {

void CentreWindow() {
  SDL_SetWindowSize(S().window, kScreenWidth, kScreenHeight);
  SDL_SetWindowPosition(S().window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

}  // namespace

bool PrepareVideo(bool*) {
  EndWhenDisplayLost();
  return ChooseVideoDriver();
}

// After the renderer, which re-creates the window should it fall back to another kind.
void WindowOpened() {
  if (!S().windowed) CoverDisplayWithoutWindowManager(S().window);
}

void ApplyWindowMode() {
  State& s = S();
  if (s.windowed) {
    SDL_SetWindowFullscreen(s.window, 0);
    CentreWindow();
  } else {
    SDL_SetWindowFullscreen(s.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    CoverDisplayWithoutWindowManager(s.window);
  }
  // The game takes no mouse input: the pointer only covers the picture in full screen.
  SDL_ShowCursor(s.windowed ? SDL_ENABLE : SDL_DISABLE);
}

bool Active() { return S().focused && !S().minimised; }

void WaitForWindow(int ms) {
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, ms)) HandleEvent(event);
}

// Sleeps, pumping events once on the way.
void WaitUntil(std::uint64_t deadline) {
  const std::uint64_t frequency = SDL_GetPerformanceFrequency();
  bool pumped = false;
  for (;;) {
    const std::uint64_t now = SDL_GetPerformanceCounter();
    if (now >= deadline) return;
    const std::uint64_t remainingUs = (deadline - now) * 1000000 / frequency;
    if (remainingUs > 1200 && !pumped) {
      PumpEvents();
      FinishCompletedLoads();
      pumped = true;
      continue;
    }
    SleepMicroseconds(remainingUs > 0 ? remainingUs : 1);
  }
}

bool WindowIsTheScreen() { return false; }

// The frames after a slow one never rush.
int FrameClockCatchUp() { return 0; }

std::string AssetFile(const std::string& path) { return path; }

}  // namespace zsdl
