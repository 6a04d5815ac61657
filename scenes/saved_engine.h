// The classic race's engine, kept aside while the shown race plays another (a watched run,
// a daily race).
#pragma once

#include <algorithm>
#include <iterator>

#include "shell/game_state.h"

// Puts the shown race's engine, its seed and its count back as they were when this was
// made; with `counters`, the key counters too.
class SavedEngine {
 public:
  explicit SavedEngine(bool counters)
      : counters_(counters), rng_(rng), seed_(rngSeed), used_(rngUsed) {
    std::copy(std::begin(keyCount), std::end(keyCount), keyCount_);
  }
  ~SavedEngine() {
    rng = rng_;
    rngSeed = seed_;
    rngUsed = used_;
    if (counters_) std::copy(std::begin(keyCount_), std::end(keyCount_), keyCount);
  }
  SavedEngine(const SavedEngine&) = delete;
  SavedEngine& operator=(const SavedEngine&) = delete;

 private:
  bool counters_;
  std::mt19937 rng_;
  std::uint32_t seed_;
  std::uint64_t used_;
  std::int8_t keyCount_[kRaceKeys];
};
