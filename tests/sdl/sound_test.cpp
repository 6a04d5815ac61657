// Decoding and playing sounds under the dummy audio driver.
#include <SDL_mixer.h>

#include <algorithm>
#include <csignal>
#include <numeric>

#include "platform/sdl/sdl_internal.h"
#include "tests/sdl/sdl_fixture.h"

namespace sdltest {
namespace {

bool RunQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class SoundTest : public PlatformTest {
 protected:
  // A tone in the given format, made from a WAV with the Debian encoders; empty when the
  // encoder is missing.
  std::string Tone(const std::string& extension, double seconds = 0.3) {
    // In a Japanese-named folder, as the game's own sounds are.
    std::filesystem::create_directories(dir / "Zorvan音楽");
    const std::string wav = dir / "Zorvan音楽/bike1.wav";
    SaveTone(wav, seconds);
    if (extension == "wav") return wav;
    const std::string out = dir / ("Zorvan音楽/bike1." + extension);
    const std::string command = extension == "ogg" ? "oggenc -Q -o '" + out + "' '" + wav + "'"
                                                   : "lame --quiet '" + wav + "' '" + out + "'";
    return RunQuietly(command) ? out : std::string();
  }
};

TEST_F(SoundTest, EveryFormatDecodesWhollyAndPlays) {
  for (const char* extension : {"wav", "ogg", "mp3"}) {
    SCOPED_TRACE(extension);
    const std::string path = Tone(extension);
    if (path.empty()) {
      ADD_FAILURE() << "no encoder for " << extension << " (install-deps brings them)";
      continue;
    }
    const int h = LoadSoundMem(path.c_str(), 3);
    ASSERT_NE(h, -1) << Mix_GetError();

    std::vector<float> samples;
    int rate = 0, channels = 0;
    ASSERT_TRUE(sdl_testing::SoundSamples(h, &samples, &rate, &channels));
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    // 0.3 s decoded in full (encoders pad a little), at the tone's half amplitude.
    EXPECT_GE(samples.size(), static_cast<std::size_t>(0.29 * 44100 * 2));
    EXPECT_LE(samples.size(), static_cast<std::size_t>(0.40 * 44100 * 2));
    const float peak = std::abs(*std::max_element(samples.begin(), samples.end(),
        [](float a, float b) { return std::abs(a) < std::abs(b); }));
    EXPECT_NEAR(peak, 0.5f, 0.05f);

    EXPECT_EQ(CheckSoundMem(h), 0);
    ASSERT_EQ(PlaySoundMem(h, DX_PLAYTYPE_BACK), 0);
    EXPECT_EQ(CheckSoundMem(h), 1);
    ASSERT_EQ(StopSoundMem(h), 0);
    EXPECT_EQ(CheckSoundMem(h), 0);
  }
}

// Reads through an asset file, and asks the game to stop once the first `stopAfter` bytes
// have come: a quit that arrives while a decoder is part way into the file.
SDL_RWops* StoppingAfter(SDL_RWops* asset, Sint64 stopAfter) {
  SDL_RWops* rw = SDL_AllocRW();
  rw->hidden.unknown.data1 = asset;
  rw->hidden.unknown.data2 = new Sint64(stopAfter);
  rw->size = [](SDL_RWops* r) { return SDL_RWsize(static_cast<SDL_RWops*>(r->hidden.unknown.data1)); };
  rw->seek = [](SDL_RWops* r, Sint64 offset, int whence) {
    return SDL_RWseek(static_cast<SDL_RWops*>(r->hidden.unknown.data1), offset, whence);
  };
  rw->read = [](SDL_RWops* r, void* to, size_t size, size_t count) {
    auto* left = static_cast<Sint64*>(r->hidden.unknown.data2);
    if (*left <= 0) std::raise(SIGTERM);  // the game's own handler
    const size_t got = SDL_RWread(static_cast<SDL_RWops*>(r->hidden.unknown.data1), to, size, count);
    *left -= static_cast<Sint64>(got * size);
    return got;
  };
  rw->write = [](SDL_RWops*, const void*, size_t, size_t) -> size_t { return 0; };
  rw->close = [](SDL_RWops* r) {
    delete static_cast<Sint64*>(r->hidden.unknown.data2);
    const int result = SDL_RWclose(static_cast<SDL_RWops*>(r->hidden.unknown.data1));
    SDL_FreeRW(r);
    return result;
  };
  return rw;
}

TEST_F(SoundTest, AStopWhileAnOggStreamOpensEndsTheDecode) {
  const std::string ogg = Tone("ogg", 30.0);
  ASSERT_FALSE(ogg.empty()) << "no oggenc (install-deps brings it)";
  std::string error;
  SDL_RWops* asset = zsdl::OpenAssetFile(ogg, &error);
  ASSERT_NE(asset, nullptr) << error;
  // Once past the headers, the Vorbis reader seeks back through the stream from its end:
  // were seeks still answered where reads are not, it would never return, nor would the game.
  EXPECT_EQ(Mix_LoadWAV_RW(StoppingAfter(asset, 8192), 1), nullptr);
}

TEST_F(SoundTest, OverlappingPlaysStayWithinTheirBuffersAndStopTogether) {
  const std::string path = Tone("wav", 2.0);
  const int a = LoadSoundMem(path.c_str(), 2);
  const int b = LoadSoundMem(path.c_str(), 1);
  ASSERT_NE(a, -1);
  ASSERT_NE(b, -1);
  ASSERT_GE(Mix_AllocateChannels(-1), 3);

  EXPECT_EQ(PlaySoundMem(b, DX_PLAYTYPE_LOOP), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(PlaySoundMem(a, DX_PLAYTYPE_BACK), 0);
  // Five plays of a share its two channels; b's play is untouched.
  EXPECT_EQ(Mix_Playing(-1), 3);
  EXPECT_EQ(StopSoundMem(a), 0);
  EXPECT_EQ(CheckSoundMem(a), 0);
  EXPECT_EQ(CheckSoundMem(b), 1);
  EXPECT_EQ(Mix_Playing(-1), 1);
}

TEST_F(SoundTest, MusicStreamsAndIsReplaced) {
  const std::string ogg = Tone("ogg", 1.0);
  if (ogg.empty()) GTEST_SKIP() << "oggenc missing";
  ASSERT_EQ(PlayMusic(ogg.c_str(), DX_PLAYTYPE_LOOP), 0);
  EXPECT_EQ(Mix_PlayingMusic(), 1);
  ASSERT_EQ(PlayMusic(ogg.c_str(), DX_PLAYTYPE_LOOP), 0);
  EXPECT_EQ(Mix_PlayingMusic(), 1);
  EXPECT_EQ(PlayMusic((dir / "none.ogg").c_str(), DX_PLAYTYPE_LOOP), -1);
  EXPECT_EQ(Mix_PlayingMusic(), 0);
  StopMusic();
  EXPECT_EQ(Mix_PlayingMusic(), 0);
}

TEST_F(SoundTest, AVolumeScalesItsPlaysAndZeroHandsTheMixerNothing) {
  const std::string path = Tone("wav", 2.0);
  const std::string ogg = Tone("ogg", 1.0);
  const int h = LoadSoundMem(path.c_str(), 1);
  ASSERT_NE(h, -1);
  const int channel = zsdl::S().sounds.back().firstChannel;

  ASSERT_EQ(ChangeVolumeSoundMem(0, h), 0);
  ASSERT_EQ(PlaySoundMem(h, DX_PLAYTYPE_LOOP), 0);
  EXPECT_EQ(Mix_Playing(-1), 0);
  ASSERT_EQ(ChangeVolumeSoundMem(128, h), 0);  // half of 255: half the mixer's 128
  ASSERT_EQ(PlaySoundMem(h, DX_PLAYTYPE_LOOP), 0);
  EXPECT_EQ(Mix_Playing(channel), 1);
  EXPECT_EQ(Mix_Volume(channel, -1), 64);
  ASSERT_EQ(ChangeVolumeSoundMem(255, h), 0);  // a play under way follows at once
  EXPECT_EQ(Mix_Volume(channel, -1), MIX_MAX_VOLUME);
  ASSERT_EQ(ChangeVolumeSoundMem(0, h), 0);    // and is stopped by silence
  EXPECT_EQ(Mix_Playing(-1), 0);
  EXPECT_EQ(ChangeVolumeSoundMem(255, -1), -1);

  if (ogg.empty()) GTEST_SKIP() << "oggenc missing";
  ASSERT_EQ(SetVolumeMusic(0), 0);
  ASSERT_EQ(PlayMusic(ogg.c_str(), DX_PLAYTYPE_LOOP), 0);
  EXPECT_EQ(Mix_PlayingMusic(), 0);  // not even streamed
  ASSERT_EQ(SetVolumeMusic(128), 0);
  EXPECT_EQ(Mix_PlayingMusic(), 1);  // from its top, once it can be heard
  EXPECT_EQ(Mix_VolumeMusic(-1), 64);
  ASSERT_EQ(SetVolumeMusic(0), 0);
  EXPECT_EQ(Mix_PlayingMusic(), 0);
  StopMusic();
  ASSERT_EQ(SetVolumeMusic(255), 0);
  EXPECT_EQ(Mix_PlayingMusic(), 0);  // music stopped stays stopped
}

TEST_F(SoundTest, AnMp3DecodesToExactlyTheSamplesItWasMadeFrom) {
  // What a looping tune needs: no encoder silence at either end, whichever decoder is built in.
  const std::string mp3 = Tone("mp3", 0.3);
  ASSERT_FALSE(mp3.empty()) << "lame missing";
  const int h = LoadSoundMem(mp3.c_str(), 1);
  std::vector<float> samples;
  ASSERT_TRUE(sdl_testing::SoundSamples(h, &samples, nullptr, nullptr));
  EXPECT_EQ(samples.size(), 2u * 13230u);
  EXPECT_GT(std::abs(samples[2 * 12]), 0.05f);  // the tone's first rise, not silence

  SDL_RWops* file = SDL_RWFromFile(mp3.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  const zsdl::Mp3Gap gap = zsdl::ReadMp3Gap(file);
  EXPECT_EQ(SDL_RWtell(file), 0);
  SDL_RWclose(file);
  ASSERT_TRUE(gap.found);
  EXPECT_EQ(gap.rate, 44100);
  EXPECT_EQ(gap.frames * 1152 - gap.delay - gap.padding, 13230u);
}

TEST(Mp3Gap, ADecodedSoundIsCutOnlyWhenItKeptTheGap) {
  zsdl::Mp3Gap gap;
  gap.found = true;
  gap.rate = 44100;
  gap.frameSamples = 1152;
  gap.frames = 12;
  gap.delay = 576;
  gap.padding = 1000;
  const std::size_t tune = 12 * 1152 - 576 - 1000;
  struct Case {
    const char* what;
    std::size_t decoded;  // frames the decoder gave
    int rate;
    std::size_t first, length;  // what is kept: the first frame's index, and how many
  } cases[] = {
      {"the Info frame's silence kept too", 13 * 1152, 44100, 1152 + 576 + 529, tune},
      {"every frame's samples", 12 * 1152, 44100, 576 + 529, tune},
      {"already cut", tune, 44100, 0, tune},
      {"another length", 12 * 1152 + 7, 44100, 0, 12 * 1152 + 7},
      {"resampled", 13 * 1152, 48000, 0, 13 * 1152},
  };
  for (const Case& c : cases) {
    // Stereo 16-bit frames numbered from 0, so where the cut falls shows in the first one.
    std::vector<Sint16> samples(2 * c.decoded);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<Sint16>(i / 2);
    Mix_Chunk chunk{};
    chunk.abuf = reinterpret_cast<Uint8*>(samples.data());
    chunk.alen = static_cast<Uint32>(samples.size() * 2);
    zsdl::TrimMp3Gap(&chunk, gap, c.rate, 4);
    EXPECT_EQ(chunk.alen / 4, c.length) << c.what;
    EXPECT_EQ(samples[0], static_cast<Sint16>(c.first)) << c.what;
  }
}

TEST(SoundWithoutDevice, RunsSilently) {
  // No audio driver at all: loads still tell a readable file from a missing one.
  ScopedEnv noAudio("SDL_AUDIODRIVER", "no-such-driver");
  TempDir dir;
  ChangeWindowMode(TRUE);
  ASSERT_EQ(DxLib_Init(), 0);
  const std::string wav = dir / "tone.wav";
  SaveTone(wav, 0.05);
  const int h = LoadSoundMem(wav.c_str());
  EXPECT_NE(h, -1);
  EXPECT_EQ(LoadSoundMem((dir / "none.wav").c_str()), -1);
  EXPECT_EQ(PlaySoundMem(h, DX_PLAYTYPE_LOOP), 0);
  EXPECT_EQ(CheckSoundMem(h), 0);
  EXPECT_EQ(StopSoundMem(h), 0);
  EXPECT_EQ(PlayMusic(wav.c_str(), DX_PLAYTYPE_LOOP), 0);
  EXPECT_EQ(StopMusic(), 0);
  DxLib_End();
}

}  // namespace
}  // namespace sdltest
