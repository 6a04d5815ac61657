// Shared by the record file's tests: the common rules and each system's own calls.
#pragma once

#include "harness.h"
#include "records/record_file.h"

namespace testing_support {

class RecordFileTest : public GameTest {
 protected:
  // A race finished in `frames` frames, with no run kept.
  static FinishedRace Finished(std::int32_t frames) {
    FinishedRace finished{FreshRace(), std::nullopt};
    finished.shown.race.raceFrames = frames;
    return finished;
  }

  // Leaves the race finished in `frames` frames through the record scene.
  void FinishRace(std::int32_t frames) {
    EXPECT_EQ(RecordScene(Finished(frames)), SceneFunc(TitleScene));
  }
};

// A line break as the record file holds it: the system's text mode writes it so.
#ifdef _WIN32
inline constexpr const char* kLineBreak = "\r\n";
#else
inline constexpr const char* kLineBreak = "\n";
#endif

// `text` with each line break as the record file holds it.
inline std::string AsWritten(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string(kLineBreak) : std::string(1, c);
  return out;
}

}  // namespace testing_support
