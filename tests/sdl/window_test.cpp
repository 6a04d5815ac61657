// Messages, keys, the Alt+Enter hook, closing and pausing while inactive.
#include <SDL_mixer.h>

#include <csignal>
#include <thread>

#include "tests/sdl/sdl_fixture.h"

namespace sdltest {
namespace {

// Counts each Alt+Enter the hook has seen; the fixture's SetUp zeroes it, and the Alt+Enter test
// zeroes it again before each press it tries.
int g_altEnters = 0;
// The lParam of the last counted Alt+Enter, so a test can check what the platform passes with it.
LPARAM g_lastLParam = 0;

// Counts a message only when it is a system key-down of Enter with the Alt flag set in lParam, and
// flips the window mode for each one it counts, so a test can see the toggle through
// GetWindowModeFlag. It returns 0 for every message, counted or not.
LRESULT CountingHook(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SYSKEYDOWN && wParam == VK_RETURN && (lParam & ALT_HELD_FLAG) != 0) {
    ++g_altEnters;
    g_lastLParam = lParam;
    ChangeWindowMode(!GetWindowModeFlag());
  }
  return 0;
}

class WindowTest : public PlatformTest {
 protected:
  // The hook is set only after the base SetUp has opened the platform.
  void SetUp() override {
    PlatformTest::SetUp();
    g_altEnters = 0;
    SetHookWinProc(CountingHook);
  }
};

TEST_F(WindowTest, KeyEventsFillTheTable) {
  char keys[256];
  PushKey(true, SDL_SCANCODE_LEFT, SDLK_LEFT);
  PushKey(true, SDL_SCANCODE_Z, SDLK_z);
  // Nothing calls ProcessMessage between the pushes and this read, yet both presses show, so
  // reading the table takes in the queued events.
  ASSERT_EQ(GetHitKeyStateAll(keys), 0);
  EXPECT_EQ(keys[KEY_INPUT_LEFT], 1);
  EXPECT_EQ(keys[KEY_INPUT_Z], 1);
  EXPECT_EQ(CheckHitKey(KEY_INPUT_RIGHT), 0);
  EXPECT_EQ(CheckHitKey(KEY_INPUT_LEFT), 1);
  int down = 0;
  // Every entry is 0 or 1 here, so a sum of 2 means no key beyond the two pressed is marked down.
  for (char k : keys) down += k;
  EXPECT_EQ(down, 2);

  PushKey(false, SDL_SCANCODE_LEFT, SDLK_LEFT);
  ProcessMessage();
  EXPECT_EQ(CheckHitKey(KEY_INPUT_LEFT), 0);
  EXPECT_EQ(CheckHitKey(KEY_INPUT_Z), 1);
  // Codes outside 0 to 255 report 0 rather than reading past the table.
  EXPECT_EQ(CheckHitKey(-1), 0);
  EXPECT_EQ(CheckHitKey(256), 0);

  // Losing focus forgets held keys: their release would never arrive.
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  ProcessMessage();
  EXPECT_EQ(CheckHitKey(KEY_INPUT_Z), 0);
}

TEST_F(WindowTest, AltEnterReachesTheHookOncePerPress) {
  struct Press { SDL_Scancode scancode; SDL_Keycode sym; Uint16 mod; };
  // Left Alt with Enter, right Alt with Enter, and left Alt with the keypad's Enter: each must
  // toggle.
  for (const Press p : {Press{SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT},
                        Press{SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RALT},
                        Press{SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_LALT}}) {
    g_altEnters = 0;
    const int before = GetWindowModeFlag();
    PushKey(true, p.scancode, p.sym, p.mod);
    // Five auto-repeats and then the release must not reach the hook as further presses.
    for (int i = 0; i < 5; ++i) PushKey(true, p.scancode, p.sym, p.mod, true);
    PushKey(false, p.scancode, p.sym, p.mod);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(g_altEnters, 1);
    // Even after repeats, the hook gets the Alt flag with 1 beside it.
    EXPECT_EQ(g_lastLParam, ALT_HELD_FLAG | 1);
    EXPECT_NE(GetWindowModeFlag(), before);
  }
  // Enter alone, or Alt alone, is no toggle.
  g_altEnters = 0;
  PushKey(true, SDL_SCANCODE_RETURN, SDLK_RETURN);
  PushKey(false, SDL_SCANCODE_RETURN, SDLK_RETURN);
  PushKey(true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT);
  ProcessMessage();
  EXPECT_EQ(g_altEnters, 0);
  // Alt held as a key, even if the event's modifiers miss it, still counts.
  PushKey(true, SDL_SCANCODE_RETURN, SDLK_RETURN);
  // The left Alt pushed above was never released, so this bare Enter still arrives with Alt held.
  ProcessMessage();
  EXPECT_EQ(g_altEnters, 1);
}

TEST_F(WindowTest, WindowModeSwitchesBetweenAWindowAndTheDesktop) {
  EXPECT_EQ(GetWindowModeFlag(), TRUE);
  int w = 0, h = 0;
  sdl_testing::WindowSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  ChangeWindowMode(FALSE);
  EXPECT_EQ(GetWindowModeFlag(), FALSE);
  // The test takes the platform's window to be SDL's window 1.
  EXPECT_NE(SDL_GetWindowFlags(SDL_GetWindowFromID(1)) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
  ChangeWindowMode(TRUE);
  // Back in a window, no full-screen flag is left, and the 640 by 480 size returns.
  EXPECT_EQ(SDL_GetWindowFlags(SDL_GetWindowFromID(1)) & SDL_WINDOW_FULLSCREEN, 0u);
  sdl_testing::WindowSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

TEST(WindowStart, FullScreenByDefaultAndTheTitleIsKept) {
  // The mode and the title are set before the window exists, and init must apply both.
  ChangeWindowMode(FALSE);
  SetMainWindowText("Zorvan");
  ASSERT_EQ(DxLib_Init(), 0);
  EXPECT_EQ(GetWindowModeFlag(), FALSE);
  SDL_Window* window = SDL_GetWindowFromID(1);
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(window), "Zorvan");
  EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
  DxLib_End();
}

TEST(WindowStart, NoDisplayFailsWithOneLine) {
  ScopedEnv noDisplay("SDL_VIDEODRIVER", "no-such-driver");
  testing::internal::CaptureStderr();
  // Init fails here, so DxLib_End is never called, and each later call returns -1.
  EXPECT_EQ(DxLib_Init(), -1);
  const std::string said = testing::internal::GetCapturedStderr();
  // An rfind from position 0 that returns 0 means the output starts with this prefix.
  EXPECT_EQ(said.rfind("zorvan: cannot open a window: ", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
  EXPECT_EQ(ProcessMessage(), -1);
  EXPECT_EQ(ScreenFlip(), -1);
  EXPECT_EQ(LoadGraph("x.png"), -1);
}

TEST_F(WindowTest, ClosingIsReportedFromThenOn) {
  EXPECT_EQ(ProcessMessage(), 0);
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  EXPECT_NE(ProcessMessage(), 0);
  EXPECT_NE(ProcessMessage(), 0);
}

TEST_F(WindowTest, QuitEventCloses) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_NE(ProcessMessage(), 0);
  EXPECT_NE(ProcessMessage(), 0);
}

TEST_F(WindowTest, StopSignalsClose) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    // Each signal gets a freshly opened platform, so the second does not find the first one's
    // close still reported.
    TearDown();
    SetUp();
    EXPECT_EQ(ProcessMessage(), 0);
    std::raise(sig);
    EXPECT_NE(ProcessMessage(), 0);
    EXPECT_NE(ProcessMessage(), 0);
  }
}

// Asked again while still stopping (a shutdown stuck on a device that no longer answers),
// the game ends at once, reporting the signal's number as a shell would.
TEST(StopSignals, ASecondOneWhileStoppingEndsAtOnce) {
  // The threadsafe style runs the death test's body in a newly started process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    // Exit codes 2, 3 and 4 tell which step went wrong; only 128 plus the signal passes.
    EXPECT_EXIT(
        {
          ChangeWindowMode(TRUE);
          if (DxLib_Init() != 0) std::_Exit(2);
          std::raise(sig);
          if (ProcessMessage() == 0) std::_Exit(3);  // the first one only asks
          std::raise(sig);
          std::_Exit(4);
        },
        ::testing::ExitedWithCode(128 + sig), "zorvan: asked to stop again: ending at once");
  }
}

TEST_F(WindowTest, InactiveWindowPausesSoundUntilActiveAgain) {
  const std::string wav = dir / "tone.wav";
  SaveTone(wav, 2.0);
  const int h = LoadSoundMem(wav.c_str(), 1);
  ASSERT_EQ(PlaySoundMem(h, DX_PLAYTYPE_LOOP), 0);
  ASSERT_EQ(CheckSoundMem(h), 1) << "no audio device";
  // The test watches the highest-numbered channel for the pause.
  const int channel = Mix_AllocateChannels(-1) - 1;

  // A helper stands in for the user: it waits until the game has paused, then comes back.
  bool sawPause = false;
  // Polls for about three seconds at most, then sends focus back whether or not a pause was seen,
  // so the main thread cannot wait forever.
  std::thread user([&] {
    for (int i = 0; i < 300 && !sawPause; ++i) {
      sawPause = Mix_Paused(channel) == 1;
      SDL_Delay(10);
    }
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  });
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  // ProcessMessage holds here while the window is inactive and returns once the helper's focus
  // event arrives.
  EXPECT_EQ(ProcessMessage(), 0);
  user.join();
  EXPECT_TRUE(sawPause);
  EXPECT_EQ(Mix_Paused(channel), 0);
  EXPECT_EQ(CheckSoundMem(h), 1);

  // Minimised and then closed: the pause ends with the close.
  PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  // A close that comes while the window is minimised ends the pause, and ProcessMessage reports
  // it.
  EXPECT_NE(ProcessMessage(), 0);
}

TEST_F(WindowTest, WaitVSyncRightAfterAFlipReturnsAndFlipsKeepTheBackBuffer) {
  DrawBox(0, 0, 10, 10, GetColor(255, 255, 255), TRUE);
  EXPECT_EQ(ScreenFlip(), 0);
  EXPECT_EQ(WaitVSync(0), 0);
  // The box drawn before the flip is still in the back buffer after it.
  EXPECT_EQ(Pixel(5, 5), 0xFFFFFFu);
  EXPECT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
}

}  // namespace
}  // namespace sdltest
