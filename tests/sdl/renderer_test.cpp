// Which renderer draws: the choice from what the machine tells of its accelerated renderer,
// and the switch to SDL's software renderer, which must keep every picture as it was.
#include <limits>
#include <vector>

#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_renderer_choice.h"
#include "tests/sdl/sdl_fixture.h"

namespace sdltest {
namespace {

using zsdl::RendererChoice;
using zsdl::RendererFacts;

constexpr const char* kLlvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
constexpr int kScreenWidth = 640;

RendererFacts Named(const char* name) {
  RendererFacts facts;
  facts.name = name;
  return facts;
}

RendererFacts WithoutGpu() {
  RendererFacts facts;
  facts.gpuDevice = false;
  return facts;
}

RendererFacts ThePlayers(const char* driver, RendererFacts facts) {
  facts.playerDriver = driver;
  return facts;
}

// Under Wine: the Direct3D card it names (null before the renderer is made) and the host's
// OpenGL beneath ("" when it could not be asked).
RendererFacts Wine(const char* card, const char* beneath) {
  RendererFacts facts;
  if (card != nullptr) facts.name = card;
  facts.nameMadeUp = card != nullptr;
  facts.openGlBeneath = beneath;
  return facts;
}

// The software renderer's screen onto the window, scaled by the back end's own rows: the
// pixels SDL's nearest scaling gives, into the box alone, at every shape of window.
TEST(ScreenStretch, TheBoxHoldsWhatSdlsScalingGivesAndTheBarsAreLeftAlone) {
  SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_RGB888);
  ASSERT_NE(screen, nullptr);
  auto* pixels = static_cast<Uint32*>(screen->pixels);
  for (int i = 0; i < 640 * 480; ++i) pixels[i] = static_cast<Uint32>(i) * 2654435761u & 0xFFFFFFu;
  const struct Case {
    int windowW, windowH;
    SDL_Rect box;
  } cases[] = {
      {1600, 960, {160, 0, 1280, 960}},   // twice the size, bars at the sides
      {1920, 1080, {240, 0, 1440, 1080}},  // 2.25 times
      {1000, 750, {0, 0, 1000, 750}},      // 1.5625 times, no bars
      {641, 500, {0, 10, 641, 481}},       // a pixel over
      {320, 300, {0, 30, 320, 240}},       // half, rows and columns left out
  };
  for (const Case& c : cases) {
    SDL_Surface* window = SDL_CreateRGBSurfaceWithFormat(0, c.windowW, c.windowH, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Surface* expected = SDL_CreateRGBSurfaceWithFormat(0, c.windowW, c.windowH, 32, SDL_PIXELFORMAT_RGB888);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(expected, nullptr);
    SDL_FillRect(window, nullptr, 0x123456);
    SDL_FillRect(expected, nullptr, 0x123456);
    SDL_SetSurfaceBlendMode(screen, SDL_BLENDMODE_NONE);
    SDL_Rect box = c.box;
    ASSERT_EQ(SDL_BlitScaled(screen, nullptr, expected, &box), 0) << SDL_GetError();
    zsdl::StretchRows(screen, window, c.box);
    int differing = 0;
    for (int y = 0; y < c.windowH; ++y) {
      const auto* got = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(window->pixels) + y * window->pitch);
      const auto* want = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(expected->pixels) + y * expected->pitch);
      for (int x = 0; x < c.windowW; ++x) differing += (got[x] & 0xFFFFFFu) != (want[x] & 0xFFFFFFu);
    }
    EXPECT_EQ(differing, 0) << c.windowW << "x" << c.windowH;
    SDL_FreeSurface(window);
    SDL_FreeSurface(expected);
  }
  SDL_FreeSurface(screen);
}

TEST(RendererChoice, SoftwareWhereTheAcceleratedRendererRunsOnTheProcessor) {
  struct Case {
    const char* what;
    RendererFacts facts;
    RendererChoice choice;
  };
  const Case cases[] = {
      {"nothing known before the window", RendererFacts{}, RendererChoice::kAsk},
      {"no GPU device at all", WithoutGpu(), RendererChoice::kSoftware},
      {"the player's driver, without a GPU", ThePlayers("opengl", WithoutGpu()),
       RendererChoice::kKeep},
      {"the player's driver, on llvmpipe", ThePlayers("opengl", Named(kLlvmpipe)),
       RendererChoice::kKeep},
      {"llvmpipe", Named(kLlvmpipe), RendererChoice::kSoftware},
      {"softpipe, named by Gallium", Named("Gallium 0.4 on softpipe"), RendererChoice::kSoftware},
      {"Mesa's swrast", Named("Mesa X11 swrast"), RendererChoice::kSoftware},
      {"Mesa's old classic one", Named("Software Rasterizer"), RendererChoice::kSoftware},
      {"SwiftShader through ANGLE",
       Named("ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), "
             "SwiftShader driver)"),
       RendererChoice::kSoftware},
      {"Windows without a display driver", Named("Microsoft Basic Render Driver"),
       RendererChoice::kSoftware},
      {"a virtual GPU over llvmpipe", Named("virgl (llvmpipe (LLVM 15.0.6, 256 bits))"),
       RendererChoice::kSoftware},
      {"radeonsi, LLVM in its name",
       Named("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)"),
       RendererChoice::kKeep},
      {"Intel", Named("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), RendererChoice::kKeep},
      {"NVIDIA", Named("NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2"), RendererChoice::kKeep},
      {"WSL's Direct3D 12 beneath Mesa", Named("D3D12 (NVIDIA GeForce RTX 3060)"),
       RendererChoice::kKeep},
      {"no name to be had", Named(""), RendererChoice::kMeasure},
      {"Wine's Direct3D card alone", Wine("NVIDIA GeForce GTX 970", ""), RendererChoice::kMeasure},
      {"Wine over llvmpipe", Wine(nullptr, kLlvmpipe), RendererChoice::kSoftware},
      {"Wine over a GPU", Wine(nullptr, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"),
       RendererChoice::kKeep},
      {"Wine's card, over llvmpipe", Wine("NVIDIA GeForce GTX 970", kLlvmpipe),
       RendererChoice::kSoftware},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseRenderer(c.facts), c.choice) << c.what;
}

TEST(RendererChoice, MeasuredFramesSwitchOnlyWhenEveryStretchCostsMore) {
  struct Case {
    const char* what;
    std::vector<double> acceleratedMs;
    double softwareMs;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe's frames", {21.0, 19.5, 22.3}, 4.0, true},
      {"a GPU's, with a burst of other work in one stretch", {1.2, 14.0, 1.1}, 3.0, false},
      {"as dear as software", {4.0, 4.5, 4.0}, 4.0, false},
      {"nothing measured", {}, 4.0, false},
      {"no software frame could be drawn", {21.0}, std::numeric_limits<double>::infinity(), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zsdl::SoftwareCostsLess(c.acceleratedMs, c.softwareMs), c.software) << c.what;
}

// The suite runs once per renderer; a run that quietly fell back to another would prove
// nothing about the one it names.
TEST(RendererStart, TheDriverNamedIsTheOneDrawing) {
  const char* named = std::getenv("SDL_RENDER_DRIVER");
  if (named == nullptr || *named == '\0') GTEST_SKIP() << "no renderer named";
  ChangeWindowMode(TRUE);
  ASSERT_EQ(DxLib_Init(), 0);
  EXPECT_EQ(sdl_testing::RendererName(), named);
  DxLib_End();
}

TEST(RendererStart, WithAGpuDeviceTheRendererIsAskedItsName) {
  ScopedEnv unnamed("SDL_RENDER_DRIVER", nullptr);
  sdl_testing::AssumeGpuDevice(true);
  ChangeWindowMode(TRUE);
  ASSERT_EQ(DxLib_Init(), 0);
  sdl_testing::AssumeGpuDevice(false);
  const std::string name = sdl_testing::LearntRendererName();
  // Where no accelerated renderer can be made (the dummy video driver), SDL's own fallback.
  const bool software = name.empty() || zsdl::NamesSoftwareRasterizer(name);
  EXPECT_EQ(sdl_testing::RendererName() == "software", software) << name;
  ClearDrawScreen();
  DrawBox(10, 10, 20, 20, GetColor(0, 255, 0), TRUE);
  EXPECT_EQ(sdl_testing::ReadPixel(15, 15), 0x00FF00u);
  DxLib_End();
}

class RendererSwitchTest : public PlatformTest {
 protected:
  // A screen with every kind of draw the game makes: opaque and blended pictures, a mirrored
  // and scaled one, the road's quadrilateral, additive boxes and outlined text.
  void DrawScene(int opaque, int blended) {
    ClearDrawScreen();
    DrawModiGraph(-320, 0, 960, 0, 960, 480, -320, 480, opaque, FALSE);
    DrawGraph(40, 40, blended, TRUE);
    DrawRotaGraph(300, 200, 1.5, 0.0, blended, TRUE, TRUE);
    SetDrawBlendMode(DX_BLENDMODE_ADD, 128);
    DrawBox(5, 5, 150, 90, GetColor(255, 255, 255), TRUE);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    DrawString(20, 10, "12:34:56", GetColor(255, 0, 0), GetColor(0, 0, 255));
  }
  int LoadOpaque() {
    const std::string path = dir / "road.png";
    SavePicture(path, 1280, 480, [](int x, int y) {
      return 0xFF000000u | Rgb(x & 0xFF, y & 0xFF, (x + y) & 0xFF);
    });
    return LoadGraph(path.c_str());
  }
  int LoadBlended() {
    const std::string path = dir / "sprite.png";
    SavePicture(path, 64, 48, [](int x, int y) {
      return static_cast<std::uint32_t>((x * 4) & 0xFF) << 24 | Rgb(255, y * 5, 40);
    });
    return LoadGraph(path.c_str());
  }
};

TEST_F(RendererSwitchTest, EveryPictureAndLoadInFlightIsKept) {
  const std::string late = dir / "late.png";
  SavePicture(late, 8, 8, [](int, int) { return 0xFF00FFFFu; });
  auto scene = [&](int opaque, int blended, int lateOne) {
    DrawScene(opaque, blended);
    DrawGraph(600, 400, lateOne, FALSE);
    return sdl_testing::ReadScreen();
  };
  const int opaque = LoadOpaque();
  const int blended = LoadBlended();
  ASSERT_NE(opaque, -1);
  ASSERT_NE(blended, -1);
  SetUseASyncLoadFlag(TRUE);
  sdl_testing::PauseLoads(true);
  const int inFlight = LoadGraph(late.c_str());
  SetUseASyncLoadFlag(FALSE);
  DrawScene(opaque, blended);  // the text cache and the back buffer in use

  sdl_testing::SwitchToSoftwareRenderer();
  EXPECT_EQ(sdl_testing::RendererName(), "software");
  sdl_testing::FinishLoads();
  const std::vector<std::uint32_t> switched = scene(opaque, blended, inFlight);
  EXPECT_EQ(ScreenFlip(), 0);

  // What the software renderer shows when the game starts on it. (OpenGL's own blending
  // rounds a little otherwise, so the pictures before the switch are not the measure.)
  DxLib_End();
  ScopedEnv software("SDL_RENDER_DRIVER", "software");
  ASSERT_EQ(DxLib_Init(), 0);
  const std::vector<std::uint32_t> fresh =
      scene(LoadOpaque(), LoadBlended(), LoadGraph(late.c_str()));
  ASSERT_FALSE(fresh.empty());
  ASSERT_EQ(switched.size(), fresh.size());
  int differing = 0;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (switched[i] != fresh[i] && differing++ < 5) {
      ADD_FAILURE() << "pixel " << i % kScreenWidth << "," << i / kScreenWidth << ": " << std::hex
                    << switched[i] << " after the switch, " << fresh[i] << " from the start";
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(fresh[404 * kScreenWidth + 604], 0x00FFFFu);
}

TEST_F(RendererSwitchTest, AMeasurementWaitsForTheLoadsThenDecidesOnce) {
  const int blended = LoadBlended();
  SetUseASyncLoadFlag(TRUE);
  sdl_testing::PauseLoads(true);
  const int opaque = LoadOpaque();
  SetUseASyncLoadFlag(FALSE);
  const bool startedInSoftware = sdl_testing::RendererName() == "software";
  sdl_testing::MeasureRenderer();
  // Frames while a load is pending count for nothing, however many.
  for (int i = 0; i < 25; ++i) ScreenFlip();
  sdl_testing::FinishLoads();
  for (int i = 0; i < 59; ++i) ScreenFlip();
  EXPECT_EQ(sdl_testing::RendererTrialStage(), "measuring");
  ScreenFlip();
  const std::string stage = sdl_testing::RendererTrialStage();
  EXPECT_NE(stage, "measuring");
  // Software chosen, the accelerated renderer draws on while the pictures are decoded again.
  for (int i = 0; i < 300 && sdl_testing::RendererTrialStage() == "decoding"; ++i) ScreenFlip();
  EXPECT_EQ(sdl_testing::RendererTrialStage(), "done");
  EXPECT_EQ(sdl_testing::RendererName() == "software", startedInSoftware || stage == "decoding");
  // Whichever it chose, the pictures are there, the one loaded meanwhile too.
  ClearDrawScreen();
  DrawModiGraph(-320, 0, 960, 0, 960, 480, -320, 480, opaque, FALSE);
  DrawGraph(0, 0, blended, FALSE);
  EXPECT_EQ(Pixel(0, 479), Rgb(64, 479 & 0xFF, (320 + 479) & 0xFF));
  EXPECT_EQ(Pixel(10, 3), Rgb(255, 15, 40));
}

}  // namespace
}  // namespace sdltest
