// The 60 Hz frame clock behind ScreenFlip and WaitVSync, kept free of SDL so it can be
// tested without timing anything.
#pragma once

#include <cstdint>

namespace zsdl {

// Tick k falls at t0 + k * frequency / 60, computed from k each time so that rounding never
// accumulates. Counts are in performance-counter units.
struct FrameClock {
  std::uint64_t t0 = 0;
  std::uint64_t frequency = 1;  // counts per second
  std::uint64_t tick = 0;       // index of the tick last waited for
  bool started = false;
  // Due ticks a late frame may still take, one frame each without a wait, before the rest
  // are skipped; 0 never rushes. A browser drops display frames now and then, and catching
  // up keeps its game time to the wall clock.
  int catchUp = 0;
  int caughtUp = 0;             // of them taken since the last frame on time
};

// A frame more than this late restarts the clock at the present instead of catching up.
constexpr std::uint64_t kStallDivisor = 4;  // a quarter of a second

// The instant of tick k.
std::uint64_t TickTime(const FrameClock& clock, std::uint64_t k);

// Advances the clock past `now` and returns the instant to wait for: the next tick after the
// one last waited for, or, when that has already passed, that tick if the clock may still
// catch up, else the first tick after `now`. After a stall the clock restarts at `now`, and
// `now` itself is returned.
std::uint64_t NextDeadline(FrameClock& clock, std::uint64_t now);

// Whether NextDeadline, called at `now` or later, gives an instant already past: the clock is
// a whole tick behind and may still catch up, or is about to restart. A frame begun then is
// run over by the next one before any display frame could show it.
bool NextTickDue(const FrameClock& clock, std::uint64_t now);

}  // namespace zsdl
