// The SDL back end in a browser tab. The game's own frame loops stay as they are: built
// with Asyncify, a wait hands the page back to the browser and the loop goes on at the
// display frame that shows the next tick of the 60 Hz clock. There are no threads: the
// loader decodes on the page's own thread, and the pause while inactive is the tab hidden.
#include <emscripten.h>

#include <algorithm>

#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_host.h"

namespace {

// Hands the page back to the browser until its next display frame, or until the tab is
// hidden (which stops display frames); the frame's time in milliseconds, or -1 if hidden.
// One listener for the tab's whole life: each frame's wait only leaves its resolver there.
EM_ASYNC_JS(double, NextDisplayFrame, (), {
  const wait = Module['zorvanFrameWait'] || (Module['zorvanFrameWait'] = { resolve: null });
  if (!wait.listening) {
    wait.listening = true;
    document.addEventListener('visibilitychange', () => {
      if (document.hidden && wait.resolve) wait.resolve(-1);
    });
  }
  return await new Promise(resolve => {
    const done = wait.resolve = time => {
      wait.resolve = null;
      resolve(time);
    };
    requestAnimationFrame(time => { if (wait.resolve === done) done(time); });
  });
});

// Waits up to `ms` milliseconds, or until the tab is shown or hidden.
EM_ASYNC_JS(void, NextVisibilityChange, (int ms), {
  await new Promise(resolve => {
    const done = () => {
      document.removeEventListener('visibilitychange', done);
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(done, ms);
    document.addEventListener('visibilitychange', done);
  });
});

// Full screen is the canvas's: the browser letterboxes it (object-fit) and the page's
// nearest scaling stays; on a touch screen it is the whole page's, so the buttons stay. A
// double click toggles it as Alt+Enter does; the browser's own way out (Esc) reaches the
// game through ZorvanFullScreenChanged.
EM_JS(void, WatchFullScreen, (), {
  const canvas = Module['canvas'];
  canvas.addEventListener('dblclick', () => Module['zorvanFullScreen'](!document.fullscreenElement));
  document.addEventListener('fullscreenchange',
                            () => Module['_ZorvanFullScreenChanged'](document.fullscreenElement ? 1 : 0));
  // A page may take the screen only on the player's gesture; a refusal, or a browser without
  // the means, leaves it as it was.
  Module['zorvanFullScreen'] = on => {
    const target = document.body.classList.contains('touch') ? document.documentElement : canvas;
    if (on && !document.fullscreenElement && target.requestFullscreen) {
      target.requestFullscreen().catch(() => {});
    } else if (!on && document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    }
  };
});

EM_JS(void, SetFullScreen, (int on), { Module['zorvanFullScreen'](on != 0); });

// The page's probe for its tests and measurements: frames presented (every frame of the
// game's clock), those of them drawn (the others were run over unseen), and when the first
// and the last of them were (milliseconds since the page was asked for). `asked` is which of
// the title's keys the frame's scene asked for (web/controls.js offers their buttons).
EM_JS(void, NotePresent, (int asked, int drawn), {
  const now = performance.now();
  const frames = Module['zorvanFrames'] || (Module['zorvanFrames'] = { presented: 0, drawn: 0, first: now });
  frames.presented += 1;
  frames.drawn += drawn;
  frames.last = now;
  if (Module['zorvanScreenKeys']) Module['zorvanScreenKeys'](asked);
});

// Of the keys the page has buttons for, those asked for since the last present: R 1, G 2, D 4.
int g_asked = 0;

// The display's frame period in milliseconds, followed from the frames seen.
double g_framePeriod = 1000.0 / 60.0;
double g_lastFrame = -1.0;

void NoteDisplayFrame(double time) {
  if (time < 0.0) {
    g_lastFrame = -1.0;
    return;
  }
  const double gap = time - g_lastFrame;
  // A stall (a slow frame, the tab away) says nothing about the display.
  if (g_lastFrame >= 0.0 && gap >= 4.0 && gap <= 50.0) g_framePeriod += (gap - g_framePeriod) / 16.0;
  g_lastFrame = time;
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void ZorvanFullScreenChanged(int on) {
  zsdl::State& s = zsdl::S();
  s.windowed = on == 0;
  SDL_ShowCursor(s.windowed ? SDL_ENABLE : SDL_DISABLE);
}

namespace zsdl {

// A page may go full screen only on the player's gesture: the game starts in the tab,
// which the page fills, and so in the window mode.
bool PrepareVideo(bool* windowed) {
  *windowed = true;
  // SDL would hand the page back on its own at every present; ScreenFlip's wait does.
  SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
  return true;
}

RendererChoice RendererBeforeWindow() { return RendererChoice::kKeep; }

RendererChoice RendererAfterCreation() { return RendererChoice::kKeep; }

void WindowOpened() { WatchFullScreen(); }

void ApplyWindowMode() { SetFullScreen(S().windowed ? 0 : 1); }

// Focus alone does not pause: the page may be shown while another window has the keys.
bool Active() { return !S().minimised; }

void WaitForWindow(int ms) {
  NextVisibilityChange(ms);
  PumpEvents();
}

// A browser drops display frames now and then, a few at a time on a busy machine: their
// ticks are run at the next ones, so the game keeps to 60 frames of the wall second; every
// tick of a delay short of a stall is caught up.
int FrameClockCatchUp() { return 60 / static_cast<int>(kStallDivisor); }

namespace {

// Frames run at once in a row at most, the display given no turn between them: however slow
// the frames themselves are, one in every kRushedInARow + 1 is shown.
constexpr int kRushedInARow = 4;
int g_rushed = 0;

}  // namespace

void WaitUntil(std::uint64_t deadline) {
  State& s = S();
  const double countsPerMs = static_cast<double>(SDL_GetPerformanceFrequency()) / 1000.0;
  s.frameUnseen = false;
  // A tick already due is run at once, the frame just drawn drawn over before it is shown.
  // The frame to come is not drawn at all when it too will be run over so.
  std::uint64_t now = SDL_GetPerformanceCounter();
  if (now >= deadline && g_rushed < kRushedInARow) {
    g_rushed += 1;
    s.frameUnseen = g_rushed < kRushedInARow && NextTickDue(s.clock, now);
    return;
  }
  g_rushed = 0;
  // Else at least one display frame, so what was drawn is shown; then the one nearest the tick.
  for (;;) {
    const double frame = NextDisplayFrame();
    NoteDisplayFrame(frame);
    if (frame < 0.0) return;  // hidden: ProcessMessage pauses
    now = SDL_GetPerformanceCounter();
    if (static_cast<double>(now) + g_framePeriod / 2.0 * countsPerMs >= static_cast<double>(deadline))
      break;
  }
  s.frameUnseen = NextTickDue(s.clock, now);
}

// The page scales the canvas; a render target would cost a round trip to the GPU at
// every switch to it and back.
bool WindowIsTheScreen() { return true; }

// The page shows what was drawn only once the wait gives the browser its turn.
bool PresentAtTick() { return false; }

// The page's files are packed beside the program; the working folder holds the records.
std::string AssetFile(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return "/" + path;
}

void KeyAsked(int keyCode) {
  if (keyCode == KEY_INPUT_R) g_asked |= 1;
  if (keyCode == KEY_INPUT_G) g_asked |= 2;
  if (keyCode == KEY_INPUT_D) g_asked |= 4;
}

void LogPresent() {
  NotePresent(g_asked, S().frameUnseen ? 0 : 1);
  g_asked = 0;
}

// The loader on the page's thread: each TakeDone decodes the next file, so a frame gives
// the loads a file's worth of its time and "Now Loading..." is drawn between them.

void Loader::Start(bool audioOpen, int pictureSideLimit) {
  stop_ = false;
  paused_ = false;
  audioOpen_ = audioOpen;
  pictureSideLimit_ = pictureSideLimit;
}

void Loader::Stop() {
  jobs_.clear();
  for (LoadJob& job : done_) FreeDecoded(job);
  done_.clear();
}

void Loader::Submit(LoadJob job) { jobs_.push_back(std::move(job)); }

namespace {

void DecodeNext(std::deque<LoadJob>& jobs, std::vector<LoadJob>& done, bool audioOpen,
                int sideLimit) {
  auto next = NextJob(jobs);
  LoadJob job = std::move(*next);
  jobs.erase(next);
  DecodeJob(job, audioOpen, sideLimit);
  done.push_back(std::move(job));
}

}  // namespace

std::vector<LoadJob> Loader::TakeDone() {
  // A frame run over unseen is a catch-up: it gives the loads none of its time.
  if (done_.empty() && !paused_ && !jobs_.empty() && !S().frameUnseen)
    DecodeNext(jobs_, done_, audioOpen_, pictureSideLimit_);
  std::vector<LoadJob> done;
  done.swap(done_);
  return done;
}

void Loader::WaitIdle() {
  while (!jobs_.empty()) DecodeNext(jobs_, done_, audioOpen_, pictureSideLimit_);
}

void Loader::SetPaused(bool paused) { paused_ = paused; }

}  // namespace zsdl
