// Loading pictures and sounds, at once and in the background, and bad handles.
#include <SDL_mixer.h>

#include "tests/sdl/sdl_fixture.h"

namespace sdltest {
namespace {

class LoadingTest : public PlatformTest {
 protected:
  std::string Picture(const std::string& name, std::uint32_t argb = 0xFF20C040u) {
    const std::string path = dir / name;
    SavePicture(path, 6, 5, [argb](int, int) { return argb; });
    return path;
  }
};

TEST_F(LoadingTest, JapanesePathsLoadAndReportTheirSize) {
  const std::string path = Picture("グラフィック/道路5-1.png");
  const int h = LoadGraph(path.c_str());
  ASSERT_NE(h, -1);
  int w = 0, hh = 0;
  ASSERT_TRUE(sdl_testing::GraphSize(h, &w, &hh));
  EXPECT_EQ(w, 6);
  EXPECT_EQ(hh, 5);
  DrawGraph(3, 4, h, FALSE);
  EXPECT_EQ(Pixel(3, 4), 0x20C040u);
  EXPECT_EQ(Pixel(8, 8), 0x20C040u);
  EXPECT_EQ(Pixel(9, 8), 0u);
}

TEST_F(LoadingTest, MissingFilesGiveMinusOneAndBadHandlesDoNothing) {
  EXPECT_EQ(LoadGraph((dir / "none.png").c_str()), -1);
  EXPECT_EQ(LoadSoundMem((dir / "none.wav").c_str()), -1);
  const std::string notPicture = dir / "text.png";
  std::FILE* f = std::fopen(notPicture.c_str(), "w");
  std::fputs("not a picture", f);
  std::fclose(f);
  EXPECT_EQ(LoadGraph(notPicture.c_str()), -1);
  EXPECT_EQ(LoadGraph(nullptr), -1);
  EXPECT_EQ(PlayMusic((dir / "none.ogg").c_str(), DX_PLAYTYPE_LOOP), -1);
  EXPECT_EQ(StopMusic(), 0);

  const std::string tone = dir / "tone.wav";
  SaveTone(tone, 0.05);
  const int sound = LoadSoundMem(tone.c_str());
  const int picture = LoadGraph(Picture("p.png").c_str());
  ASSERT_NE(sound, -1);
  ASSERT_NE(picture, -1);

  // Negative, never issued, and a handle of the other kind.
  for (int bad : {-1, -12345, 0, 1, 0x7FFFFFFF, picture + 1, sound + 1, sound}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(DrawGraph(0, 0, bad, TRUE), -1);
    EXPECT_EQ(DrawRotaGraph(50, 50, 1.0, 0.0, bad, TRUE, TRUE), -1);
    EXPECT_EQ(DrawModiGraph(0, 0, 9, 0, 9, 9, 0, 9, bad, TRUE), -1);
    EXPECT_FALSE(sdl_testing::GraphSize(bad, nullptr, nullptr));
  }
  for (int bad : {-1, -12345, 0, 1, 0x7FFFFFFF, picture, sound + 1}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(PlaySoundMem(bad, DX_PLAYTYPE_BACK), -1);
    EXPECT_EQ(StopSoundMem(bad), -1);
    EXPECT_EQ(CheckSoundMem(bad), -1);
  }
  EXPECT_EQ(Pixel(0, 0), 0u);
  EXPECT_EQ(Pixel(50, 50), 0u);
}

TEST_F(LoadingTest, HandlesOutliveNothingAfterTheEnd) {
  const int h = LoadGraph(Picture("p.png").c_str());
  ASSERT_NE(h, -1);
  DxLib_End();
  EXPECT_EQ(DrawGraph(0, 0, h, TRUE), -1);
  EXPECT_EQ(CheckSoundMem(h), -1);
  EXPECT_EQ(ProcessMessage(), -1);
  ASSERT_EQ(DxLib_Init(), 0);
  EXPECT_FALSE(sdl_testing::GraphSize(h, nullptr, nullptr));
}

TEST_F(LoadingTest, BackgroundLoadsReturnAtOnceAndFinishLater) {
  const std::string good = Picture("good.png", 0xFFFFFFFFu);
  const std::string tone = dir / "tone.wav";
  SaveTone(tone, 0.05);

  SetUseASyncLoadFlag(TRUE);
  sdl_testing::PauseLoads(true);
  const int picture = LoadGraph(good.c_str());
  const int missing = LoadGraph((dir / "none.png").c_str());
  const int sound = LoadSoundMem(tone.c_str());
  const int missingSound = LoadSoundMem((dir / "none.wav").c_str());
  for (int h : {picture, missing, sound, missingSound}) EXPECT_GE(h, 0);
  EXPECT_EQ(GetASyncLoadNum(), 4);

  // Still loading: draws nothing, sounds nothing, yet is no error.
  EXPECT_EQ(DrawGraph(0, 0, picture, FALSE), 0);
  EXPECT_EQ(Pixel(0, 0), 0u);
  EXPECT_EQ(CheckSoundMem(sound), 0);

  sdl_testing::PauseLoads(false);
  // The main loop's own calls finish the loads; bounded so a hang fails instead.
  for (int i = 0; i < 500 && GetASyncLoadNum() > 0; ++i) {
    ProcessMessage();
    SDL_Delay(10);
  }
  EXPECT_EQ(GetASyncLoadNum(), 0);

  DrawGraph(0, 0, picture, FALSE);
  EXPECT_EQ(Pixel(0, 0), 0xFFFFFFu);
  EXPECT_EQ(DrawGraph(10, 0, missing, FALSE), -1);
  EXPECT_EQ(Pixel(10, 0), 0u);
  EXPECT_EQ(CheckSoundMem(missingSound), -1);
  EXPECT_EQ(PlaySoundMem(missingSound, DX_PLAYTYPE_BACK), -1);
  ASSERT_EQ(PlaySoundMem(sound, DX_PLAYTYPE_LOOP), 0);
  EXPECT_EQ(CheckSoundMem(sound), 1);

  // Turning the flag off makes loads immediate again.
  SetUseASyncLoadFlag(FALSE);
  EXPECT_EQ(LoadGraph((dir / "none.png").c_str()), -1);
  const int now = LoadGraph(good.c_str());
  EXPECT_TRUE(sdl_testing::GraphSize(now, nullptr, nullptr));
}

TEST_F(LoadingTest, EndJoinsTheWorkerWithLoadsInFlight) {
  const std::string good = Picture("good.png");
  SetUseASyncLoadFlag(TRUE);
  sdl_testing::PauseLoads(true);
  for (int i = 0; i < 20; ++i) EXPECT_GE(LoadGraph(good.c_str()), 0);
  EXPECT_EQ(DxLib_End(), 0);
  ASSERT_EQ(DxLib_Init(), 0);
  EXPECT_EQ(GetASyncLoadNum(), 0);
}

}  // namespace
}  // namespace sdltest
