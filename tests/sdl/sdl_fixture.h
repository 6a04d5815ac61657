// Helpers for the SDL back end's tests: a fresh platform per test and generated fixtures.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_testing.h"

namespace sdltest {

inline std::uint32_t Rgb(int r, int g, int b) {
  return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
         static_cast<std::uint32_t>(b);
}

// A directory of generated fixtures, removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvan-sdl-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Sets (or, with a null value, unsets) an environment variable for one test and puts the old
// value back after it, so the tests also pass when run in one process.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// Writes a PNG whose pixel (x, y) is argb(x, y) as 0xAARRGGBB.
inline void SavePicture(const std::string& path, int w, int h,
                        const std::function<std::uint32_t(int, int)>& argb) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(surface, nullptr);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                 y * surface->pitch);
    for (int x = 0; x < w; ++x) row[x] = argb(x, y);
  }
  ASSERT_EQ(IMG_SavePNG(surface, path.c_str()), 0) << IMG_GetError();
  SDL_FreeSurface(surface);
}

// A 16-bit stereo WAV of a sine tone at half amplitude.
inline void SaveTone(const std::string& path, double seconds, int rate = 44100) {
  const int frames = static_cast<int>(seconds * rate);
  std::vector<std::int16_t> samples;
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(
        std::lround(16384.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / rate)));
    samples.push_back(v);
    samples.push_back(v);
  }
  auto u32 = [](std::FILE* f, std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [](std::FILE* f, std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  u32(f, 36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(f, 16);
  u16(f, 1);
  u16(f, 2);
  u32(f, static_cast<std::uint32_t>(rate));
  u32(f, static_cast<std::uint32_t>(rate * 4));
  u16(f, 4);
  u16(f, 16);
  std::fwrite("data", 1, 4, f);
  u32(f, dataBytes);
  std::fwrite(samples.data(), 2, samples.size(), f);
  std::fclose(f);
}

// Queues a key event as SDL delivers one from the keyboard.
inline void PushKey(bool down, SDL_Scancode scancode, SDL_Keycode sym = SDLK_UNKNOWN,
                    Uint16 mod = KMOD_NONE, bool repeat = false) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  SDL_PushEvent(&event);
}

inline void PushWindowEvent(Uint8 what) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = what;
  SDL_PushEvent(&event);
}

// Opens the platform windowed on a black back buffer, and closes it after the test.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ChangeWindowMode(TRUE);
    ASSERT_EQ(DxLib_Init(), 0);
    SetDrawScreen(DX_SCREEN_BACK);
    ClearDrawScreen();
  }
  void TearDown() override {
    SetUseASyncLoadFlag(FALSE);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    DxLib_End();
  }
  static std::uint32_t Pixel(int x, int y) { return sdl_testing::ReadPixel(x, y); }
  TempDir dir;
};

}  // namespace sdltest
