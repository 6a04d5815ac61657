#pragma once

#include <cstdint>

constexpr std::int32_t kNoRecord = 36000;  // ten minutes: the best time when none is stored

// The smallest time in "time.txt", or kNoRecord when none is smaller; reads the file
// afresh on every call.
std::int32_t ReadBestTime();
