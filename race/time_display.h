#pragma once

#include <cstdint>

// A count of frames at 60 per second as minutes, seconds and the frame within the
// second, each truncating; shown with "%02d:%02d:%02d".
struct TimeDisplay {
  int minutes;
  int seconds;
  int frames;
};

inline TimeDisplay SplitTime(std::int32_t n) { return {n / 3600, (n / 60) % 60, n % 60}; }
