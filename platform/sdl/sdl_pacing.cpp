#include "platform/sdl/sdl_pacing.h"

namespace zsdl {

std::uint64_t TickTime(const FrameClock& clock, std::uint64_t k) {
  // Whole seconds and the remainder apart, so k * frequency never overflows.
  return clock.t0 + (k / 60) * clock.frequency + (k % 60) * clock.frequency / 60;
}

std::uint64_t NextDeadline(FrameClock& clock, std::uint64_t now) {
  if (!clock.started || now < clock.t0) {
    clock.started = true;
    clock.t0 = now;
    clock.tick = 0;
  }
  const std::uint64_t next = TickTime(clock, clock.tick + 1);
  if (now < next) {
    clock.tick += 1;
    clock.caughtUp = 0;
    return next;
  }
  if (now - next > clock.frequency / kStallDivisor) {
    clock.t0 = now;
    clock.tick = 0;
    return now;
  }
  if (clock.caughtUp < clock.catchUp) {
    clock.caughtUp += 1;
    clock.tick += 1;
    return next;
  }
  // Late: skip to the first tick still ahead, so the frames after a slow one do not rush.
  const std::uint64_t elapsed = now - clock.t0;
  std::uint64_t k = (elapsed / clock.frequency) * 60 + (elapsed % clock.frequency) * 60 / clock.frequency;
  while (TickTime(clock, k) <= now) ++k;
  clock.tick = k;
  return TickTime(clock, k);
}

bool NextTickDue(const FrameClock& clock, std::uint64_t now) {
  if (!clock.started || now < clock.t0) return false;
  const std::uint64_t next = TickTime(clock, clock.tick + 1);
  if (now < next) return false;
  return clock.caughtUp < clock.catchUp || now - next > clock.frequency / kStallDivisor;
}

}  // namespace zsdl
