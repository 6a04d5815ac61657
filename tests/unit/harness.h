// Shared set-up for tests of the game on the scripted back end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "shell/game_state.h"
#include "shell/scenes.h"

namespace testing_support {

inline std::uint32_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Makes rng give exactly these outputs next (fewer than 227), by loading an engine state
// from which the next twist yields words that temper to them: zeros, with the untempered
// outputs 397 words on, where the twist takes them as they are. The state is the standard
// text of the last 624 words; libstdc++ reads a position after it, 624 asking for that
// twist, and libc++ leaves it unread.
inline void SetNextOutputs(const std::vector<std::uint32_t>& outputs) {
  auto untemper = [](std::uint32_t y) {
    y ^= y >> 18;
    y ^= (y << 15) & 0xefc60000u;
    std::uint32_t x = y;
    for (int i = 0; i < 5; ++i) x = y ^ ((x << 7) & 0x9d2c5680u);
    y = x;
    x = y;
    for (int i = 0; i < 3; ++i) x = y ^ (x >> 11);
    return x;
  };
  constexpr int kShift = 397;
  const int count = static_cast<int>(outputs.size());
  std::ostringstream state;
  for (int i = 0; i < 624; ++i)
    state << (i >= kShift && i < kShift + count ? untemper(outputs[i - kShift]) : 0u) << ' ';
  state << 624;
  std::istringstream in(state.str());
  in >> rng;
}

inline std::string Text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every test starts as a fresh process would: state at its start values, the scripted
// platform reset, the working directory an empty temporary folder of its own.
class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted::Reset();
    distance = startDistance = goalDistance = 0.0f;
    raceFrames = 0;
    bestTime = 36000;
    std::memset(keyCount, 0, sizeof keyCount);
    items.clear();
    for (CautionSlot& slot : cautions) slot = CautionSlot{};
    player = Watashi{};
    raceMedia = RaceMedia{};
    SeedRaceEngine(20261215u);

    do {
      dir_ = std::filesystem::temp_directory_path() /
             ("zorvan-test-" + std::to_string(SystemRandomValue()));
    } while (!std::filesystem::create_directory(dir_));
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
#ifndef _WIN32
    // The player's own settings.ini is never read or written by a test (on Windows it is
    // the one beside the test's executable).
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) savedConfig_ = config;
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
#endif
  }

  void TearDown() override {
#ifndef _WIN32
    if (savedConfig_)
      setenv("XDG_CONFIG_HOME", savedConfig_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
#endif
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
    scripted::Reset();
  }

  // The assets loaded and every background load finished, as on a title screen that has
  // stopped showing "Now Loading...".
  void LoadEverything() {
    LoadScene();
    scripted::FinishLoads();
  }

  // A new file each time: cutting a large one back to nothing is slow on some disks.
  void WriteRecords(const std::string& text) {
    std::filesystem::remove(dir_ / "time.txt");
    std::ofstream(dir_ / "time.txt", std::ios::binary) << text;
  }

  std::filesystem::path dir_;
  std::filesystem::path previous_;
  std::optional<std::string> savedConfig_;
};

// Key script helpers: which keys are down in a frame.
inline scripted::KeyScript Hold(std::initializer_list<int> codes, int from = 0,
                                int to = 1 << 30) {
  std::vector<int> keys(codes);
  return [keys, from, to](int frame, char state[256]) {
    if (frame < from || frame >= to) return;
    for (int k : keys) state[k] = 1;
  };
}

}  // namespace testing_support
