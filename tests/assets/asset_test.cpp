// The generated assets, loaded the way the game loads them: every file gives a handle,
// pictures have their designed sizes, and sounds have their lengths, levels and clean
// loop joints once decoded by the mixer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_testing.h"

namespace {

struct Decoded {
  std::vector<float> samples;  // interleaved stereo
  int rate = 0;
  int channels = 0;
  std::size_t Frames() const { return channels > 0 ? samples.size() / channels : 0; }
  double Seconds() const { return rate > 0 ? static_cast<double>(Frames()) / rate : 0.0; }
};

double Db(double v) { return v > 0.0 ? 20.0 * std::log10(v) : -200.0; }

double PeakDb(const std::vector<float>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  double peak = 0.0;
  for (std::size_t i = from; i < std::min(to, s.size()); ++i)
    peak = std::max(peak, static_cast<double>(std::fabs(s[i])));
  return Db(peak);
}

double RmsDb(const std::vector<float>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  to = std::min(to, s.size());
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return to > from ? Db(std::sqrt(sum / static_cast<double>(to - from))) : -200.0;
}

// One platform for the whole suite: decoding the tunes is the slow part, done once.
class AssetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ChangeWindowMode(TRUE);
    initialised_ = DxLib_Init() == 0;
  }
  static void TearDownTestSuite() {
    sounds_.clear();
    DxLib_End();
  }
  void SetUp() override { ASSERT_TRUE(initialised_) << "DxLib_Init failed"; }

  // Decodes a sound once; a file that cannot be loaded fails the calling test.
  static const Decoded* Sound(const std::string& path) {
    auto it = sounds_.find(path);
    if (it != sounds_.end()) return &it->second;
    const int handle = LoadSoundMem(path.c_str(), 3);
    if (handle == -1) {
      ADD_FAILURE() << path << ": no handle" << Missing(path);
      return nullptr;
    }
    Decoded d;
    if (!sdl_testing::SoundSamples(handle, &d.samples, &d.rate, &d.channels)) {
      ADD_FAILURE() << path << ": no samples";
      return nullptr;
    }
    return &sounds_.emplace(path, std::move(d)).first->second;
  }
  static std::string Missing(const std::string& path) {
    return std::filesystem::exists(path) ? std::string()
                                         : " (not generated: build the art and sound targets)";
  }

  static inline bool initialised_ = false;
  static inline std::map<std::string, Decoded> sounds_;
};

struct PictureCase {
  const char* path;
  int minW, maxW, minH, maxH;
};

// The road frames and the title fill the screen's designs exactly; the sprites are drawn
// to scale against the road, so each has a sensible range.
const PictureCase kPictures[] = {
    {"グラフィック/道路5-1.png", 1280, 1280, 480, 480},
    {"グラフィック/道路5-2.png", 1280, 1280, 480, 480},
    {"グラフィック/道路5-3.png", 1280, 1280, 480, 480},
    {"グラフィック/道路5-4.png", 1280, 1280, 480, 480},
    {"グラフィック/道路5-5.png", 1280, 1280, 480, 480},
    {"グラフィック/道路5-6.png", 1280, 1280, 480, 480},
    {"グラフィック/道路5-7.png", 1280, 1280, 480, 480},
    {"グラフィック/道路5-8.png", 1280, 1280, 480, 480},
    {"グラフィック/タイトル.png", 640, 640, 480, 480},
    {"グラフィック/バイクマソ.png", 80, 240, 100, 140},
    {"グラフィック/バイクマソ右傾き.png", 80, 240, 100, 140},
    {"グラフィック/バイクマソ左傾き.png", 80, 240, 100, 140},
    {"グラフィック/キノコ.png", 60, 240, 60, 240},
    {"グラフィック/頭足人.png", 60, 240, 80, 240},
    {"グラフィック/caution.png", 40, 200, 40, 200},
    {"グラフィック/ゆっくり.png", 24, 160, 24, 160},
};

TEST_F(AssetTest, PicturesLoadAtTheirDesignedSizes) {
  // Loaded in the background, as the game's loading scene does.
  SetUseASyncLoadFlag(TRUE);
  std::vector<int> handles;
  for (const auto& p : kPictures) handles.push_back(LoadGraph(p.path));
  SetUseASyncLoadFlag(FALSE);
  sdl_testing::FinishLoads();
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const PictureCase& p = kPictures[i];
    SCOPED_TRACE(p.path);
    int w = 0, h = 0;
    if (handles[i] == -1 || !sdl_testing::GraphSize(handles[i], &w, &h)) {
      ADD_FAILURE() << "picture did not load" << Missing(p.path);
      continue;
    }
    EXPECT_GE(w, p.minW);
    EXPECT_LE(w, p.maxW);
    EXPECT_GE(h, p.minH);
    EXPECT_LE(h, p.maxH);
  }
}

struct SoundCase {
  const char* path;
  double minSeconds, maxSeconds;
  bool loops;
};

const SoundCase kSounds[] = {
    {"Zorvan音楽/SE/バイク通過.wav", 1.3, 1.8, false},
    {"Zorvan音楽/bike1.ogg", 6.0, 8.0, false},
    {"Zorvan音楽/bike1after.mp3", 30.0, 60.0, true},
    {"Zorvan音楽/result.mp3", 15.0, 30.0, true},
    {"Zorvan音楽/title.mp3", 30.0, 60.0, true},
};

TEST_F(AssetTest, SoundsDecodeAtTheirLengthsAndLevels) {
  for (const auto& c : kSounds) {
    SCOPED_TRACE(c.path);
    const Decoded* d = Sound(c.path);
    if (d == nullptr) continue;
    EXPECT_EQ(d->rate, 44100);
    ASSERT_EQ(d->channels, 2);
    EXPECT_GE(d->Seconds(), c.minSeconds);
    EXPECT_LE(d->Seconds(), c.maxSeconds);
    // Audible, with headroom left by the encoder: nothing reaches -1 dBFS.
    EXPECT_GT(RmsDb(d->samples), -24.0);
    EXPECT_LE(PeakDb(d->samples), -1.0);
  }
}

TEST_F(AssetTest, TunesShareALoudnessAndThePassCutsThroughTheFinish) {
  std::vector<double> tunes;
  for (const char* path : {"Zorvan音楽/bike1.ogg", "Zorvan音楽/bike1after.mp3",
                           "Zorvan音楽/result.mp3", "Zorvan音楽/title.mp3"}) {
    const Decoded* d = Sound(path);
    if (d != nullptr) tunes.push_back(RmsDb(d->samples));
  }
  ASSERT_EQ(tunes.size(), 4u);
  const auto [quiet, loud] = std::minmax_element(tunes.begin(), tunes.end());
  EXPECT_LE(*loud - *quiet, 2.0) << "tunes range from " << *quiet << " to " << *loud << " dB";

  // The pass is heard over the finish tune: its loudest half second stands well above it.
  const Decoded* pass = Sound("Zorvan音楽/SE/バイク通過.wav");
  const Decoded* result = Sound("Zorvan音楽/result.mp3");
  ASSERT_TRUE(pass != nullptr && result != nullptr);
  const std::size_t window = static_cast<std::size_t>(pass->rate) / 2 * 2;
  double loudest = -200.0;
  for (std::size_t at = 0; at + window <= pass->samples.size(); at += window / 10)
    loudest = std::max(loudest, RmsDb(pass->samples, at, at + window));
  EXPECT_GE(loudest, RmsDb(result->samples) + 3.0);
}

// Looping plays the decoded chunk end to start, so the joint must look like the music
// around it: no jump larger than the steps inside the tune's first and last 50 ms, and no
// gap of silence left by the encoder's delay or padding.
TEST_F(AssetTest, LoopingTunesJoinEndToStart) {
  for (const char* path : {"Zorvan音楽/bike1after.mp3", "Zorvan音楽/result.mp3",
                           "Zorvan音楽/title.mp3"}) {
    SCOPED_TRACE(path);
    const Decoded* d = Sound(path);
    if (d == nullptr) continue;
    ASSERT_EQ(d->channels, 2);
    const std::vector<float>& s = d->samples;
    const std::size_t frames = d->Frames();
    const std::size_t edge = static_cast<std::size_t>(d->rate) / 20;
    ASSERT_GT(frames, 4 * edge);
    for (std::size_t ch = 0; ch < 2; ++ch) {
      auto at = [&](std::size_t frame) { return s[frame * 2 + ch]; };
      float largestInside = 0.0f;
      for (std::size_t f = 1; f < edge; ++f) largestInside = std::max(largestInside, std::fabs(at(f) - at(f - 1)));
      for (std::size_t f = frames - edge + 1; f < frames; ++f)
        largestInside = std::max(largestInside, std::fabs(at(f) - at(f - 1)));
      EXPECT_LE(std::fabs(at(0) - at(frames - 1)), largestInside) << "channel " << ch;

      // A run of near-zero samples at either side of the joint is a gap you hear.
      const std::size_t gap = static_cast<std::size_t>(d->rate) / 500;  // 2 ms
      auto longestQuiet = [&](std::size_t from, std::size_t to) {
        std::size_t run = 0, longest = 0;
        for (std::size_t f = from; f < to; ++f) {
          run = std::fabs(at(f)) < 1e-3f ? run + 1 : 0;
          longest = std::max(longest, run);
        }
        return longest;
      };
      EXPECT_LT(longestQuiet(0, edge), gap) << "silence at the start, channel " << ch;
      EXPECT_LT(longestQuiet(frames - edge, frames), gap) << "silence at the end, channel " << ch;
    }
  }
}

TEST_F(AssetTest, TitleTuneStreamsAsMusic) {
  EXPECT_EQ(PlayMusic("Zorvan音楽/title.mp3", DX_PLAYTYPE_LOOP), 0) << Missing("Zorvan音楽/title.mp3");
  EXPECT_EQ(StopMusic(), 0);
}

}  // namespace
