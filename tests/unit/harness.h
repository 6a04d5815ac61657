// Shared set-up for tests of the game on the scripted back end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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
#include "platform/system.h"
#include "scenes/scenes.h"
#include "shell/entry.h"
#include "state/shared.h"

namespace testing_support {

inline std::uint32_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Makes `rng` give exactly these outputs next (fewer than 227), by loading an engine state
// from which the next twist yields words that temper to them: zeros, with the untempered
// outputs 397 words on, where the twist takes them as they are. The state is the standard
// text of the last 624 words; libstdc++ reads a position after it, 624 asking for that
// twist, and libc++ leaves it unread.
inline void SetNextOutputs(std::mt19937& rng, const std::vector<std::uint32_t>& outputs) {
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

// A count of frames as the game shows it, mm:ss:ff.
inline std::string TimeText(std::int32_t frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", frames / 3600, frames / 60 % 60, frames % 60);
  return text;
}

// The race time the heads-up display drew last, among the calls recorded.
inline std::string LastShownRaceTime() {
  std::string shown;
  for (const auto& c : scripted::CallsOf("DrawFormatString"))
    if (c.args.rfind("20 50 16711680 ", 0) == 0) shown = c.args.substr(15);
  return shown;
}

inline std::string Text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The race a game starts with, its engine seeded with a fixed value in place of the system's.
inline ShownRace FreshRace() {
  ShownRace shown;
  shown.race.SeedEngine(20261215u);
  return shown;
}

// What RunGame shows of each scene the chain goes to, before it runs.
inline std::function<void(const SceneFunc&)> seeingScenes;

// Runs `scene`, and shows the next one to seeingScenes on its way.
inline SceneFunc Seen(SceneFunc scene) {
  SceneFunc next = scene();
  if (!next) return {};
  if (seeingScenes) seeingScenes(next);
  return {Seen, std::move(next)};
}

// The game from start-up, as GameMain() runs it, on that race; `see` is shown every scene
// the chain goes to, with what it is given.
inline int RunGame(std::function<void(const SceneFunc&)> see = {}) {
  seeingScenes = std::move(see);
  const int code = GameMain({Seen, SceneFunc{LoadScene, FreshRace()}});
  seeingScenes = {};
  return code;
}

// Every test starts as a fresh process would: the scripted platform reset, the working
// directory an empty temporary folder of its own.
class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted::Reset();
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
    LoadScene(FreshRace());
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
