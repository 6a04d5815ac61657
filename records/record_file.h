// The best-time record file, "time.txt" in the working folder: one race time a line.
#pragma once

#include <cstdint>
#include <string>

constexpr std::int32_t kNoRecord = 36000;  // ten minutes: the best time when none is stored
constexpr const char* kRecordFile = "time.txt";

// The smallest time in "time.txt", or kNoRecord when none is smaller; reads the file
// afresh on every call.
std::int32_t ReadBestTime();

// Where an appended record ended up, for the player's message.
enum class Stored { kWhole, kWholeUnsynced, kNothing, kPart };

struct AppendOutcome {
  Stored stored;
  std::string failure;  // the system's word on what went wrong
};

// Appends one record whole or not at all: a short write (a full disk) is cut back to the
// length the file had, so no partial number can become the best time.
AppendOutcome AppendRecord(std::int32_t frames);
