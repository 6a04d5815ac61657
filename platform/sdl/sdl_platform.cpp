// Window, messages, keyboard and frame pacing of the SDL2 back end.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <SDL_image.h>

#include "platform/sdl/sdl_gamepad.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_keymap.h"
#include "platform/sdl/sdl_host.h"
#include "platform/sdl/sdl_system.h"

namespace zsdl {
namespace {

// Atomic rather than sig_atomic_t: the loader's worker reads it too.
std::atomic<bool> g_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

bool Closing() { return S().closed || g_signalled; }

void SetIcon() {
  std::string ignored;  // the rider's sprite load reports a damaged file
  SDL_Surface* icon = DecodePicture("グラフィック/バイクマソ.png", S().pictureSideLimit, &ignored);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(S().window, icon);
  SDL_FreeSurface(icon);
}

// Whether the renderer SDL picks first is OpenGL or OpenGL ES (WebGL in a browser): the one
// SDL_RENDER_DRIVER names, else the first accelerated one it has.
bool FirstRendererIsOpenGl() {
  auto isGl = [](const char* name) { return SDL_strncasecmp(name, "opengl", 6) == 0; };
  const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (named != nullptr && *named != '\0') return isGl(named);
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info{};
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && (info.flags & SDL_RENDERER_ACCELERATED) != 0)
      return isGl(info.name);
  }
  return false;
}

// The window is made once, ready for its renderer: an OpenGL renderer re-creates a window
// made without OpenGL, which flickers, is placed twice and leaves its first id stale.
// `software` asks for the software renderer; it is set when OpenGL was wanted and cannot be
// had.
SDL_Window* OpenWindow(Uint32 flags, bool* software) {
  auto open = [](Uint32 f) {
    return SDL_CreateWindow(S().title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            kScreenWidth, kScreenHeight, f);
  };
  if (!*software && FirstRendererIsOpenGl()) {
    if (SDL_Window* window = open(flags | SDL_WINDOW_OPENGL)) return window;
    *software = true;
  }
  return open(flags);
}

// By its index: asked by flags, SDL would make the driver SDL_RENDER_DRIVER names instead.
// SDL's software renderer scaling its frame onto the window costs most of the frame: a
// blit per pixel of the display. On a desktop it draws into a 640x480 picture of the
// window's own format instead, which StretchRows scales at a fraction of that.
SDL_Renderer* CreateSoftwareRenderer(SDL_Window* window) {
  const Uint32 format = SDL_GetWindowPixelFormat(window);
  if (!WindowIsTheScreen() && SDL_BYTESPERPIXEL(format) == 4 && !SDL_ISPIXELFORMAT_INDEXED(format)) {
    SDL_Surface* screen =
        SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, format);
    SDL_Renderer* renderer = screen != nullptr ? SDL_CreateSoftwareRenderer(screen) : nullptr;
    if (renderer != nullptr) {
      S().screen = screen;
      return renderer;
    }
    SDL_FreeSurface(screen);
  }
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info{};
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0)
      return SDL_CreateRenderer(window, i, 0);
  }
  return nullptr;
}

SDL_Renderer* CreateRenderer(SDL_Window* window, bool software) {
  // No vsync: ScreenFlip paces by its own clock, and a blocking present would add a frame.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // Drawn in software, the window's own surface is shown as it is: SDL would otherwise show
  // it through an OpenGL texture, re-creating the window for that.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Renderer* renderer = nullptr;
  if (!software) {
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  }
  if (renderer == nullptr) renderer = CreateSoftwareRenderer(window);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
  return renderer;
}

void DestroyRenderer() {
  State& s = S();
  SDL_DestroyRenderer(s.renderer);
  s.renderer = nullptr;
  SDL_FreeSurface(s.screen);
  s.screen = nullptr;
}

bool IsSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  return (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

// What depends on the kind of renderer: how the window's bars are kept, the back buffer and
// the largest picture.
void RendererMade() {
  State& s = S();
  s.windowKeepsPixels = IsSoftware(s.renderer);
  s.clearedWidth = 0;
  s.clearedHeight = 0;
  CreateBackBuffer();
  s.pictureSideLimit = PictureSideLimit();
}

// SDL's software renderer in place of the accelerated one, on the same window; should SDL
// refuse it, the accelerated one again.
void ReplaceBySoftware() {
  State& s = S();
  DestroyRenderer();
  s.renderer = CreateSoftwareRenderer(s.window);
  if (s.renderer == nullptr) s.renderer = CreateRenderer(s.window, false);
}

// Largest box of the screen's shape that fits the window's `w` by `h` pixels, centred; the
// rest stays black.
SDL_Rect ScreenBox(int w, int h) {
  int boxW = w;
  int boxH = w * kScreenHeight / kScreenWidth;
  if (boxH > h) {
    boxH = h;
    boxW = h * kScreenWidth / kScreenHeight;
  }
  return {(w - boxW) / 2, (h - boxH) / 2, boxW, boxH};
}

// The software renderer's picture onto the window's surface; the bars are cleared only when
// the surface is new or its size changes, as the window keeps its pixels.
void ComposeScreen() {
  State& s = S();
  SDL_Surface* window = SDL_GetWindowSurface(s.window);
  if (window == nullptr || window->format->format != s.screen->format->format) return;
  if (window->w != s.clearedWidth || window->h != s.clearedHeight) {
    SDL_FillRect(window, nullptr, SDL_MapRGB(window->format, 0, 0, 0));
    s.clearedWidth = window->w;
    s.clearedHeight = window->h;
  }
  if (window->w > 0 && window->h > 0) StretchRows(s.screen, window, ScreenBox(window->w, window->h));
}

// The frame onto the window, all of its drawing done, for ShowFrame to put on the display.
void ComposeFrame() {
  State& s = S();
  FlushClear();
  if (s.screen != nullptr) {
    SDL_RenderFlush(s.renderer);
    ComposeScreen();
    return;
  }
  if (s.backBuffer == nullptr) {
    SDL_RenderFlush(s.renderer);
    return;
  }
  SDL_SetRenderTarget(s.renderer, nullptr);
  int outW = 0;
  int outH = 0;
  SDL_GetRendererOutputSize(s.renderer, &outW, &outH);
  // The bars: a software window keeps its pixels, so they are cleared only when its size
  // changes; other renderers hand back a buffer of undefined content.
  if (!s.windowKeepsPixels || outW != s.clearedWidth || outH != s.clearedHeight) {
    SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    s.clearedWidth = outW;
    s.clearedHeight = outH;
  }
  if (outW > 0 && outH > 0) {
    const SDL_Rect dst = ScreenBox(outW, outH);
    SDL_RenderCopy(s.renderer, s.backBuffer, nullptr, &dst);
  }
  SDL_RenderFlush(s.renderer);
}

void ShowFrame() {
  State& s = S();
  if (!s.frameUnseen && s.screen != nullptr) SDL_UpdateWindowSurface(s.window);
  else if (!s.frameUnseen) SDL_RenderPresent(s.renderer);
  LogPresent();
  if (s.backBuffer != nullptr) SDL_SetRenderTarget(s.renderer, s.backBuffer);
}

}  // namespace

State& S() {
  static State state;
  return state;
}

namespace {

// One scaled row into `line`, cached: each source pixel repeated over its run of columns.
void ExpandRow(const std::uint32_t* in, const std::vector<std::uint8_t>& runs, bool doubles,
               std::uint32_t* line) {
#if defined(__SSE2__)
  if (doubles) {  // the common case of a display twice the screen's size: four pixels at once
    std::size_t x = 0;
    for (; x + 4 <= runs.size(); x += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 2 * x), _mm_unpacklo_epi32(v, v));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 2 * x + 4), _mm_unpackhi_epi32(v, v));
    }
    for (; x < runs.size(); ++x) line[2 * x] = line[2 * x + 1] = in[x];
    return;
  }
#endif
  (void)doubles;
  for (std::size_t x = 0; x < runs.size(); ++x) {
    const std::uint32_t pixel = in[x];
    for (std::uint8_t n = runs[x]; n != 0; --n) *line++ = pixel;
  }
}

// A row of the window's surface, which the window system reads next and this process never
// does: written past the caches where the processor can, without reading it in first.
void PutRow(std::uint32_t* out, const std::uint32_t* line, std::size_t pixels) {
#if defined(__SSE2__)
  std::size_t x = 0;
  for (; x < pixels && reinterpret_cast<std::uintptr_t>(out + x) % 16 != 0; ++x) out[x] = line[x];
  for (; x + 4 <= pixels; x += 4)
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x)));
  for (; x < pixels; ++x) out[x] = line[x];
#else
  std::memcpy(out, line, pixels * 4);
#endif
}

}  // namespace

void StretchRows(const SDL_Surface* from, SDL_Surface* onto, const SDL_Rect& to) {
  // Sampled at each destination pixel's centre, in 16.16 fixed point, as SDL's own nearest
  // scaling samples; a source column fills the run of destination columns that sample it.
  const std::uint32_t stepX = (static_cast<std::uint32_t>(from->w) << 16) / static_cast<std::uint32_t>(to.w);
  const std::uint32_t stepY = (static_cast<std::uint32_t>(from->h) << 16) / static_cast<std::uint32_t>(to.h);
  thread_local std::vector<std::uint8_t> runs;
  thread_local std::vector<std::uint32_t> line;
  runs.assign(static_cast<std::size_t>(from->w), 0);
  for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(to.w); ++x) runs[(stepX / 2 + x * stepX) >> 16] += 1;
  const bool doubles = std::all_of(runs.begin(), runs.end(), [](std::uint8_t n) { return n == 2; });
  line.resize(static_cast<std::size_t>(to.w));
  const bool locked = SDL_MUSTLOCK(onto) && SDL_LockSurface(onto) == 0;
  const auto* source = static_cast<const std::uint8_t*>(from->pixels);
  auto* target = static_cast<std::uint8_t*>(onto->pixels);
  std::uint32_t expanded = ~0u;  // the source row `line` holds
  for (int y = 0; y < to.h; ++y) {
    const std::uint32_t sourceY = (stepY / 2 + static_cast<std::uint32_t>(y) * stepY) >> 16;
    if (sourceY != expanded) {
      ExpandRow(reinterpret_cast<const std::uint32_t*>(source + sourceY * from->pitch), runs,
                doubles, line.data());
      expanded = sourceY;
    }
    PutRow(reinterpret_cast<std::uint32_t*>(target + static_cast<std::size_t>(to.y + y) * onto->pitch) + to.x,
           line.data(), line.size());
  }
#if defined(__SSE2__)
  _mm_sfence();  // the rows are in memory before the window system is told to read them
#endif
  if (locked) SDL_UnlockSurface(onto);
}

void SwitchToSoftwareRenderer(std::vector<SDL_Surface*> decoded) {
  State& s = S();
  if (!s.initialised || IsSoftware(s.renderer)) {
    for (SDL_Surface* surface : decoded) SDL_FreeSurface(surface);
    return;
  }
  ReleaseTextures();
  ReplaceBySoftware();
  RendererMade();
  RemakeTextures(std::move(decoded));
}

bool StopSignalled() { return g_signalled; }

bool AskStop() { return g_signalled.exchange(true); }

void HandleEvent(const SDL_Event& event) {
  State& s = S();
  switch (event.type) {
    case SDL_QUIT:
      s.closed = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: s.closed = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          s.focused = false;
          // Keys released while away never report their release. Pads keep theirs: SDL
          // still takes in a pad's releases (not its presses) while the window is away.
          std::fill(std::begin(s.keys), std::end(s.keys), 0);
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN: s.minimised = true; break;
        // Some window managers give focus back to a minimised window without restoring it
        // first: a focused or exposed window is on screen whatever came before.
        case SDL_WINDOWEVENT_FOCUS_GAINED: s.focused = true; s.minimised = false; break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN: s.minimised = false; break;
        default: break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = event.type == SDL_KEYDOWN;
      const int code = KeyCodeForScancode(event.key.keysym.scancode);
      if (code > 0) s.keys[code] = down ? 1 : 0;
      const SDL_Keycode sym = event.key.keysym.sym;
      const bool enter = sym == SDLK_RETURN || sym == SDLK_KP_ENTER;
      const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0 ||
                       s.keys[KEY_INPUT_LALT] != 0 || s.keys[KEY_INPUT_RALT] != 0;
      if (down && enter && alt && event.key.repeat == 0 && s.hook != nullptr) {
        s.hook(nullptr, WM_SYSKEYDOWN, VK_RETURN, ALT_HELD_FLAG | 1);
      }
      break;
    }
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
      HandleGamepadEvent(event);
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      RecreateTextures();
      break;
    default:
      break;
  }
}

void PumpEvents() {
  if (!S().initialised) return;
  S().pumpedAt = SDL_GetPerformanceCounter();
  SDL_PumpEvents();
  TakeEvents();
}

void TakeEvents() {
  // Peeked rather than polled: SDL_PollEvent stops at a sentinel a wait may leave in the
  // queue, which would hold back events by a frame.
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    HandleEvent(event);
  }
  ReadGamepads();
}

namespace {

// A frame reads the keys and pads a dozen times, and a pump asks the window system each
// time: within a millisecond of the last, the pads alone are read again.
void PumpForInput() {
  const State& s = S();
  if (!s.initialised) return;
  if (SDL_GetPerformanceCounter() - s.pumpedAt >= SDL_GetPerformanceFrequency() / 1000) {
    PumpEvents();
    return;
  }
  SDL_GameControllerUpdate();
  TakeEvents();
}

}  // namespace

}  // namespace zsdl

using namespace zsdl;

int SetMainWindowText(const char* title) {
  S().title = title != nullptr ? title : "";
  if (S().window != nullptr) SDL_SetWindowTitle(S().window, S().title.c_str());
  return 0;
}

namespace {

void SDLCALL DropLog(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

int DxLib_Init() {
  State& s = S();
  if (s.initialised) return 0;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL's notes are for its developers; the player hears from the game alone.
  SDL_LogSetOutputFunction(DropLog, nullptr);
  s.reportedFailures.clear();
  s.windowed = s.startWindowed;
  if (!PrepareVideo(&s.windowed)) return -1;
  StartFontSearch();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    ReportStartFailure(std::string("cannot open a window: ") + SDL_GetError());
    return -1;
  }
  // Sound is optional: without a device the game runs silently.
  SDL_InitSubSystem(SDL_INIT_AUDIO);

  Uint32 flags = SDL_WINDOW_SHOWN;
  if (!s.windowed) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const RendererChoice choice = RendererBeforeWindow();
  bool software = choice == RendererChoice::kSoftware;
  s.window = OpenWindow(flags, &software);
  if (s.window == nullptr) {
    ReportStartFailure(std::string("cannot open a window: ") + SDL_GetError());
    SDL_Quit();
    return -1;
  }
  s.renderer = CreateRenderer(s.window, software);
  if (s.renderer == nullptr) {
    ReportStartFailure(std::string("cannot open a window: no renderer: ") + SDL_GetError());
    SDL_DestroyWindow(s.window);
    s.window = nullptr;
    SDL_Quit();
    return -1;
  }
  s.trial = RendererTrial{};
  if (choice == RendererChoice::kAsk && !IsSoftware(s.renderer)) {
    switch (RendererAfterCreation()) {
      case RendererChoice::kSoftware: ReplaceBySoftware(); break;
      case RendererChoice::kMeasure: s.trial.active = true; break;
      default: break;
    }
  }
  WindowOpened();
  s.initialised = true;
  s.generation += 1;
  RendererMade();
  // Before the loader starts: SDL_image's own lazy start is not safe from two threads.
  IMG_Init(IMG_INIT_PNG);
  SDL_ShowCursor(s.windowed ? SDL_ENABLE : SDL_DISABLE);
  // Keys are read as keys: an input method must not swallow them into composed text.
  SDL_StopTextInput();
  OpenAudio();
  OpenFont();
  StartGamepads();
  s.closed = false;
  s.focused = true;
  s.minimised = false;
  std::fill(std::begin(s.keys), std::end(s.keys), 0);
  s.blendMode = DX_BLENDMODE_NOBLEND;
  s.blendParam = 255;
  s.clock = FrameClock{};
  s.clock.frequency = SDL_GetPerformanceFrequency();
  s.clock.catchUp = FrameClockCatchUp();
  s.justFlipped = false;
  s.frameUnseen = false;
  s.pendingLoads = 0;
  s.loader.Start(s.audioOpen, s.pictureSideLimit);
  // Background decoding would compete with the first frame for the processor.
  s.loader.SetPaused(true);
  s.loadsHeld = true;
  s.presented = false;
  g_signalled = false;
  BeginSystemHooks();
  SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  SDL_RenderClear(s.renderer);
  return 0;
}

int DxLib_End() {
  State& s = S();
  if (!s.initialised) return -1;
  EndRendererTrial();
  s.loader.Stop();
  CloseAudio();
  CloseFont();
  IMG_Quit();
  FreeGraphics();
  DestroyRenderer();
  SDL_DestroyWindow(s.window);
  s.window = nullptr;
  s.initialised = false;
  s.pendingLoads = 0;
  EndSystemHooks();
  StopGamepads();
  SDL_Quit();
  return 0;
}

int ProcessMessage() {
  State& s = S();
  if (!s.initialised) return -1;
  PumpEvents();
  FinishCompletedLoads();
  if (!Active() && !Closing()) {
    if (s.audioOpen) {
      Mix_Pause(-1);
      Mix_PauseMusic();
    }
    while (!Active() && !Closing()) {
      WaitForWindow(100);
      FinishCompletedLoads();
    }
    if (s.audioOpen) {
      Mix_Resume(-1);
      Mix_ResumeMusic();
    }
  }
  return Closing() ? -1 : 0;
}

int SetHookWinProc(WNDPROC proc) {
  S().hook = proc;
  return 0;
}

int ChangeWindowMode(int windowed) {
  State& s = S();
  const bool want = windowed != FALSE;
  if (!s.initialised) {
    s.startWindowed = want;
    return 0;
  }
  if (want == s.windowed) return 0;
  s.windowed = want;
  ApplyWindowMode();
  return 0;
}

int GetWindowModeFlag() {
  const State& s = S();
  return (s.initialised ? s.windowed : s.startWindowed) ? TRUE : FALSE;
}

int ScreenFlip() {
  State& s = S();
  if (!s.initialised) return -1;
  FinishCompletedLoads();
  if (!s.frameUnseen) ComposeFrame();
  // The first frame is shown at once: it starts the clock, and the start-up waits for nothing.
  const bool showNow = !PresentAtTick() || !s.presented;
  if (showNow) ShowFrame();
  const std::uint64_t deadline = NextDeadline(s.clock, SDL_GetPerformanceCounter());
  if (s.loadsHeld) {
    s.loader.SetPaused(false);
    s.loadsHeld = false;
  }
  if (!s.presented) {
    s.presented = true;
    StartHeldMusic();
    // Not needed for the first frame, so it waits for the first frame's idle time.
    SetIcon();
  }
  WaitUntil(deadline);
  if (!showNow) ShowFrame();
  // After the show, so that a switch of renderer never shows a frame it did not compose.
  MeasureRenderer();
  s.justFlipped = true;
  return 0;
}

int WaitVSync(int syncNum) {
  State& s = S();
  if (!s.initialised) return -1;
  if (s.justFlipped) {
    s.justFlipped = false;
    return 0;
  }
  const int ticks = syncNum > 1 ? syncNum : 1;
  for (int i = 0; i < ticks; ++i) WaitUntil(NextDeadline(s.clock, SDL_GetPerformanceCounter()));
  return 0;
}

int GetHitKeyStateAll(char* keyStateBuf) {
  if (keyStateBuf == nullptr) return -1;
  PumpForInput();
  for (int i = 0; i < 256; ++i) keyStateBuf[i] = static_cast<char>(S().keys[i] | GamepadKey(i));
  return 0;
}

int CheckHitKey(int keyCode) {
  if (keyCode < 0 || keyCode > 255) return 0;
  KeyAsked(keyCode);
  PumpForInput();
  return S().keys[keyCode] | GamepadKey(keyCode);
}

int GetKeyboardStateAll(char* keyStateBuf) {
  if (keyStateBuf == nullptr) return -1;
  PumpForInput();
  for (int i = 0; i < 256; ++i) keyStateBuf[i] = static_cast<char>(S().keys[i]);
  return 0;
}

int CheckHitPad(int padInput) {
  PumpForInput();
  return GamepadInput(padInput);
}
