// The daily race's engine.
#pragma once

#include <cstdint>

namespace replay {

// The daily race's engine seed for a UTC date: the date as the number yyyymmdd, with no
// output drawn before the race.
inline std::uint32_t DailySeed(std::uint32_t date) { return date; }

}  // namespace replay
