// The desktop's window, renderer and waiting: X11, Wayland and Windows.
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_host.h"
#include "platform/sdl/sdl_system.h"
#include "platform/sdl/sdl_x11.h"

namespace zsdl {
namespace {

RendererFacts g_facts;  // from RendererBeforeWindow to RendererAfterCreation

void CentreWindow() {
  SDL_SetWindowSize(S().window, kScreenWidth, kScreenHeight);
  SDL_SetWindowPosition(S().window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

bool IsOpenGl(const char* name) { return SDL_strncasecmp(name, "opengl", 6) == 0; }

}  // namespace

bool PrepareVideo(bool*) {
  EndWhenDisplayLost();
  return ChooseVideoDriver();
}

RendererChoice RendererBeforeWindow() {
  g_facts = RendererFacts{};
  S().learntRendererName.clear();
  if (const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER)) g_facts.playerDriver = named;
  g_facts.gpuDevice = S().assumeGpuDevice || GpuDevicePresent();
  // Asked only where it decides, and only of Windows' own windows (not the tests' dummy
  // driver): it loads the host's OpenGL, which Wine's Direct3D would load anyway.
  const char* video = SDL_GetCurrentVideoDriver();
  if (ChooseRenderer(g_facts) == RendererChoice::kAsk && UnderWine() && video != nullptr &&
      SDL_strcmp(video, "windows") == 0) {
    g_facts.openGlBeneath = WineOpenGlRenderer();
    S().learntRendererName = g_facts.openGlBeneath;
  }
  return ChooseRenderer(g_facts);
}

RendererChoice RendererAfterCreation() {
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(S().renderer, &info);
  std::string name;
  if (IsOpenGl(info.name)) {
    // SDL leaves its context current on the thread that made the renderer. No GL header:
    // on Windows it brings in windows.h, whose names platform.h has its own meaning for.
    // (The one calling convention of x86-64 is OpenGL's too.)
    constexpr unsigned int kGlRenderer = 0x1F01;
    using GetString = const unsigned char* (*)(unsigned int);
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = getString != nullptr ? getString(kGlRenderer) : nullptr;
    if (text != nullptr) name = reinterpret_cast<const char*>(text);
  } else {
    name = Direct3DAdapter(S().renderer);
    g_facts.nameMadeUp = UnderWine();
  }
  g_facts.name = name;
  S().learntRendererName = name;
  return ChooseRenderer(g_facts);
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

bool PresentAtTick() { return true; }

// The frames after a slow one never rush.
int FrameClockCatchUp() { return 0; }

// No page around the window: no buttons to offer.
void KeyAsked(int) {}

std::string AssetFile(const std::string& path) { return path; }

}  // namespace zsdl
