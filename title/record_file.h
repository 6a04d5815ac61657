#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::int32_t kNoRecord = 36000;  // ten minutes: the best time when none is stored

// The smallest time in "time.txt", or kNoRecord when none is smaller; reads the file
// afresh on every call.
std::int32_t ReadBestTime();
// The best time the reading rules give for a record file's text.
std::int32_t BestTimeIn(const char* text, std::size_t length);
