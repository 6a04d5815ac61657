// Pure pieces: the frame clock's arithmetic, the key table and text formatting.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdarg>
#include <set>
#include <string>

#include "platform/format.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_keymap.h"
#include "platform/sdl/sdl_pacing.h"

namespace {

using zsdl::FrameClock;
using zsdl::NextDeadline;

FrameClock Clock(std::uint64_t frequency) {
  FrameClock clock;
  clock.frequency = frequency;
  return clock;
}

TEST(FrameClock, TicksFallOnTheSixtiethsOfASecondWithoutDrift) {
  // 1000 counts a second: ticks at 16.67 ms do not divide evenly, yet tick 60 is one second.
  FrameClock clock = Clock(1000);
  std::uint64_t deadline = NextDeadline(clock, 5000);
  EXPECT_EQ(deadline, 5016u);
  for (int k = 2; k <= 600; ++k) {
    deadline = NextDeadline(clock, deadline);  // each frame ends exactly on its tick
    EXPECT_EQ(deadline, 5000u + static_cast<std::uint64_t>(k) * 1000 / 60) << k;
  }
  EXPECT_EQ(deadline, 15000u);
  EXPECT_EQ(clock.t0, 5000u);
}

TEST(FrameClock, EarlyFramesWaitForTheirOwnTick) {
  FrameClock clock = Clock(6000);  // 100 counts a tick
  EXPECT_EQ(NextDeadline(clock, 0), 100u);
  EXPECT_EQ(NextDeadline(clock, 100), 200u);
  EXPECT_EQ(NextDeadline(clock, 230), 300u);
  EXPECT_EQ(NextDeadline(clock, 399), 400u);
}

TEST(FrameClock, ALateFrameSkipsToTheNextTickWithoutABurst) {
  FrameClock clock = Clock(6000);
  EXPECT_EQ(NextDeadline(clock, 0), 100u);
  // Due at 200, done at 250: wait for 300, then 400 -- no immediate frames to catch up.
  EXPECT_EQ(NextDeadline(clock, 250), 300u);
  EXPECT_EQ(NextDeadline(clock, 305), 400u);
  // Landing exactly on a tick that was due means the following one.
  EXPECT_EQ(NextDeadline(clock, 500), 600u);
  EXPECT_EQ(clock.t0, 0u);  // the grid itself never moved
}

TEST(FrameClock, AClockThatMayCatchUpTakesADueTickAtOnceThenSkips) {
  FrameClock clock = Clock(6000);
  clock.catchUp = 1;
  EXPECT_EQ(NextDeadline(clock, 0), 100u);
  // Due at 200, done at 250: tick 200 is taken at once, then 300 is waited for.
  EXPECT_EQ(NextDeadline(clock, 250), 200u);
  EXPECT_EQ(NextDeadline(clock, 251), 300u);
  // Two ticks behind: one is taken at once, the rest are skipped as without catching up.
  EXPECT_EQ(NextDeadline(clock, 520), 400u);
  EXPECT_EQ(NextDeadline(clock, 521), 600u);
  // Once a frame was on time, the next late one may catch up again.
  EXPECT_EQ(NextDeadline(clock, 600), 700u);
  EXPECT_EQ(NextDeadline(clock, 810), 800u);
}

TEST(FrameClock, ALongStallRestartsTheClockAtNow) {
  FrameClock clock = Clock(6000);
  NextDeadline(clock, 0);
  // A quarter second late is still caught on the grid...
  EXPECT_EQ(NextDeadline(clock, 1600), 1700u);
  // ...but beyond it the clock restarts at now.
  EXPECT_EQ(NextDeadline(clock, 1700 + 100 + 1501), 3301u);
  EXPECT_EQ(clock.t0, 3301u);
  EXPECT_EQ(NextDeadline(clock, 3310), 3401u);
  // A counter that went backwards restarts it too.
  EXPECT_EQ(NextDeadline(clock, 50), 150u);
}

TEST(FrameClock, ATickIsDueAtOnceOnlyWhereNextDeadlineWouldGiveAPastInstant) {
  // A page skips drawing the frames it predicts to be run over: each prediction must hold
  // whenever the next deadline is asked for, then or later.
  struct Case {
    const char* what;
    int caughtUp;
    std::uint64_t now;
    bool due;
  };
  const Case cases[] = {
      {"before the tick after this one", 0, 299, false},
      {"on the tick after this one", 0, 300, true},
      {"two ticks behind", 0, 420, true},
      {"behind, its catching up spent", 2, 420, false},
      {"behind by more than a stall, its catching up spent", 2, 300 + 1501, true},
  };
  for (const Case& c : cases) {
    FrameClock clock = Clock(6000);
    clock.catchUp = 2;
    NextDeadline(clock, 0);
    NextDeadline(clock, 100);  // the frame of tick 200 begins
    clock.caughtUp = c.caughtUp;
    EXPECT_EQ(zsdl::NextTickDue(clock, c.now), c.due) << c.what;
    if (!c.due) continue;
    for (std::uint64_t later : {c.now, c.now + 7, c.now + 60}) {
      FrameClock next = clock;
      EXPECT_LE(NextDeadline(next, later), later) << c.what << " at " << later;
    }
  }
  FrameClock unstarted = Clock(6000);
  EXPECT_FALSE(zsdl::NextTickDue(unstarted, 5000));
}

TEST(FrameClock, LargeCountsDoNotOverflow) {
  FrameClock clock = Clock(1'000'000'000);
  const std::uint64_t start = 1ull << 62;
  NextDeadline(clock, start);
  clock.tick = 60ull * 60 * 60 * 24 * 365;  // a year of frames
  EXPECT_EQ(NextDeadline(clock, start + 1), start + 365ull * 24 * 3600 * 1'000'000'000 + 16'666'666);
}

TEST(KeyMap, EveryListedKeyHasItsCodeAndNoCodeIsShared) {
  const std::pair<SDL_Scancode, int> expected[] = {
      {SDL_SCANCODE_ESCAPE, 1}, {SDL_SCANCODE_1, 2}, {SDL_SCANCODE_5, 6}, {SDL_SCANCODE_9, 10},
      {SDL_SCANCODE_0, 11}, {SDL_SCANCODE_MINUS, 12}, {SDL_SCANCODE_EQUALS, 13},
      {SDL_SCANCODE_BACKSPACE, 14}, {SDL_SCANCODE_TAB, 15}, {SDL_SCANCODE_Q, 16},
      {SDL_SCANCODE_W, 17}, {SDL_SCANCODE_E, 18}, {SDL_SCANCODE_R, 19}, {SDL_SCANCODE_T, 20},
      {SDL_SCANCODE_Y, 21}, {SDL_SCANCODE_U, 22}, {SDL_SCANCODE_I, 23}, {SDL_SCANCODE_O, 24},
      {SDL_SCANCODE_P, 25}, {SDL_SCANCODE_LEFTBRACKET, 26}, {SDL_SCANCODE_RIGHTBRACKET, 27},
      {SDL_SCANCODE_RETURN, 28}, {SDL_SCANCODE_LCTRL, 29}, {SDL_SCANCODE_A, 30},
      {SDL_SCANCODE_S, 31}, {SDL_SCANCODE_D, 32}, {SDL_SCANCODE_F, 33}, {SDL_SCANCODE_G, 34},
      {SDL_SCANCODE_H, 35}, {SDL_SCANCODE_J, 36}, {SDL_SCANCODE_K, 37}, {SDL_SCANCODE_L, 38},
      {SDL_SCANCODE_SEMICOLON, 39}, {SDL_SCANCODE_APOSTROPHE, 40}, {SDL_SCANCODE_GRAVE, 41},
      {SDL_SCANCODE_LSHIFT, 42}, {SDL_SCANCODE_BACKSLASH, 43}, {SDL_SCANCODE_Z, 44},
      {SDL_SCANCODE_X, 45}, {SDL_SCANCODE_C, 46}, {SDL_SCANCODE_V, 47}, {SDL_SCANCODE_B, 48},
      {SDL_SCANCODE_N, 49}, {SDL_SCANCODE_M, 50}, {SDL_SCANCODE_COMMA, 51},
      {SDL_SCANCODE_PERIOD, 52}, {SDL_SCANCODE_SLASH, 53}, {SDL_SCANCODE_RSHIFT, 54},
      {SDL_SCANCODE_KP_MULTIPLY, 55}, {SDL_SCANCODE_LALT, 56}, {SDL_SCANCODE_SPACE, 57},
      {SDL_SCANCODE_CAPSLOCK, 58}, {SDL_SCANCODE_F1, 59}, {SDL_SCANCODE_F5, 63},
      {SDL_SCANCODE_F10, 68}, {SDL_SCANCODE_NUMLOCKCLEAR, 69}, {SDL_SCANCODE_SCROLLLOCK, 70},
      {SDL_SCANCODE_KP_7, 71}, {SDL_SCANCODE_KP_8, 72}, {SDL_SCANCODE_KP_9, 73},
      {SDL_SCANCODE_KP_MINUS, 74}, {SDL_SCANCODE_KP_4, 75}, {SDL_SCANCODE_KP_5, 76},
      {SDL_SCANCODE_KP_6, 77}, {SDL_SCANCODE_KP_PLUS, 78}, {SDL_SCANCODE_KP_1, 79},
      {SDL_SCANCODE_KP_2, 80}, {SDL_SCANCODE_KP_3, 81}, {SDL_SCANCODE_KP_0, 82},
      {SDL_SCANCODE_KP_PERIOD, 83}, {SDL_SCANCODE_F11, 87}, {SDL_SCANCODE_F12, 88},
      {SDL_SCANCODE_KP_ENTER, 156}, {SDL_SCANCODE_RCTRL, 157}, {SDL_SCANCODE_KP_DIVIDE, 181},
      {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_RALT, 184}, {SDL_SCANCODE_PAUSE, 197},
      {SDL_SCANCODE_HOME, 199}, {SDL_SCANCODE_UP, 200}, {SDL_SCANCODE_PAGEUP, 201},
      {SDL_SCANCODE_LEFT, 203}, {SDL_SCANCODE_RIGHT, 205}, {SDL_SCANCODE_END, 207},
      {SDL_SCANCODE_DOWN, 208}, {SDL_SCANCODE_PAGEDOWN, 209}, {SDL_SCANCODE_INSERT, 210},
      {SDL_SCANCODE_DELETE, 211}, {SDL_SCANCODE_LGUI, 219}, {SDL_SCANCODE_RGUI, 220},
      {SDL_SCANCODE_APPLICATION, 221},
  };
  for (auto [scancode, code] : expected) {
    EXPECT_EQ(zsdl::KeyCodeForScancode(scancode), code) << SDL_GetScancodeName(scancode);
  }
  // The header's named codes agree with the table.
  EXPECT_EQ(zsdl::KeyCodeForScancode(SDL_SCANCODE_LEFT), KEY_INPUT_LEFT);
  EXPECT_EQ(zsdl::KeyCodeForScancode(SDL_SCANCODE_KP_ENTER), KEY_INPUT_NUMPADENTER);
  EXPECT_EQ(zsdl::KeyCodeForScancode(SDL_SCANCODE_F1), KEY_INPUT_F1);

  std::set<int> codes;
  std::set<int> scancodes;
  for (const zsdl::KeyMapping& m : zsdl::KeyMap()) {
    EXPECT_TRUE(codes.insert(m.keyCode).second) << "code " << m.keyCode << " twice";
    EXPECT_TRUE(scancodes.insert(m.scancode).second) << "scancode " << m.scancode << " twice";
    EXPECT_GT(m.keyCode, 0);
    EXPECT_LT(m.keyCode, 256);
  }
  // Every letter, digit, punctuation and function key has a slot; the ISO "#" key sits
  // where backslash is and arrives as backslash, so it takes no slot of its own.
  for (int s = SDL_SCANCODE_A; s <= SDL_SCANCODE_F12; ++s) {
    if (s == SDL_SCANCODE_NONUSHASH) continue;
    EXPECT_NE(zsdl::KeyCodeForScancode(s), 0) << SDL_GetScancodeName(static_cast<SDL_Scancode>(s));
  }
  EXPECT_EQ(zsdl::KeyCodeForScancode(SDL_SCANCODE_UNKNOWN), 0);
  EXPECT_EQ(zsdl::KeyCodeForScancode(-1), 0);
  EXPECT_EQ(zsdl::KeyCodeForScancode(SDL_NUM_SCANCODES), 0);
}

// settings.ini and the options screen name every key the platform reports.
TEST(KeyMap, EveryKeyHasTheNameTheOptionsGiveIt) {
  for (const zsdl::KeyMapping& m : zsdl::KeyMap())
    EXPECT_FALSE(KeyName(m.keyCode).empty())
        << SDL_GetScancodeName(static_cast<SDL_Scancode>(m.scancode));
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  return text;
}

TEST(FormatText, FormatsShortAndLongTexts) {
  EXPECT_EQ(Format("Lap %d/%d %05.1f%s", 3, 5, 12.25, "!"), "Lap 3/5 012.2!");
  EXPECT_EQ(Format("%s", ""), "");
  const std::string longText(1000, 'x');
  EXPECT_EQ(Format("[%s]%d", longText.c_str(), 7), "[" + longText + "]7");
}

}  // namespace
