// Pixels the drawing calls leave in the back buffer.
#include <numbers>

#include "tests/sdl/sdl_fixture.h"

namespace sdltest {
namespace {

// Opaque colours in the ARGB form that SavePicture takes; Pixel reads back without the alpha byte,
// so kRed comes back as 0xFF0000.
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;

// Adds a test picture and a bounding-box helper to PlatformTest, so each test can check where
// drawing landed without comparing whole screens.
class DrawingTest : public PlatformTest {
 protected:
  // 8x4, left half red and right half green: any mirroring or turning shows.
  int LoadHalves() {
    // Each test gets its own dir, so the file name never clashes between tests.
    const std::string path = dir / "halves.png";
    SavePicture(path, 8, 4, [](int x, int) { return x < 4 ? kRed : kGreen; });
    return LoadGraph(path.c_str());
  }
  // The bounding box of the non-black pixels inside [x0, x1) x [y0, y1).
  SDL_Rect Extent(int x0, int y0, int x1, int y1) {
    // The starting values leave an inverted box when no pixel is lit: for Extent(0, 0, 60, 60) the
    // width is -1 - 60 + 1 = -60, which is why the empty-box check only asks for w <= 0.
    int minX = x1, minY = y1, maxX = x0 - 1, maxY = y0 - 1;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (Pixel(x, y) != 0) {
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
          minY = std::min(minY, y);
          maxY = std::max(maxY, y);
        }
    return SDL_Rect{minX, minY, maxX - minX + 1, maxY - minY + 1};
  }
};

// Checks each field on its own, so a failure names the one that differs.
void ExpectRect(const SDL_Rect& r, int x, int y, int w, int h) {
  EXPECT_EQ(r.x, x);
  EXPECT_EQ(r.y, y);
  EXPECT_EQ(r.w, w);
  EXPECT_EQ(r.h, h);
}

TEST_F(DrawingTest, RotaGraphIsCentredScaledAndMirrored) {
  const int h = LoadHalves();
  ASSERT_NE(h, -1);

  // Scale 2 makes the 8x4 picture 16x8, centred on (100, 100): its left edge is 100 - 8 = 92 and
  // its top is 100 - 4 = 96, so red fills x 92..99 and green fills x 100..107.
  ASSERT_EQ(DrawRotaGraph(100, 100, 2.0, 0.0, h, TRUE), 0);
  ExpectRect(Extent(80, 80, 120, 120), 92, 96, 16, 8);
  EXPECT_EQ(Pixel(92, 96), 0xFF0000u);
  EXPECT_EQ(Pixel(99, 103), 0xFF0000u);
  EXPECT_EQ(Pixel(100, 96), 0x00FF00u);
  EXPECT_EQ(Pixel(107, 103), 0x00FF00u);

  ClearDrawScreen();
  // The extra TRUE flips the picture left to right: the box is the same, but the colours swap
  // sides.
  DrawRotaGraph(100, 100, 2.0, 0.0, h, TRUE, TRUE);
  ExpectRect(Extent(80, 80, 120, 120), 92, 96, 16, 8);
  EXPECT_EQ(Pixel(92, 96), 0x00FF00u);
  EXPECT_EQ(Pixel(107, 103), 0xFF0000u);

  // Small scales keep the exact centred size rather than rounding the corner first.
  ClearDrawScreen();
  // At scale 0.5 the picture is 4x2 and centred, so x runs 98..101 and y runs 99..100.
  DrawRotaGraph(100, 100, 0.5, 0.0, h, TRUE);
  ExpectRect(Extent(80, 80, 120, 120), 98, 99, 4, 2);
}

TEST_F(DrawingTest, RotaGraphTurnsClockwise) {
  const int h = LoadHalves();
  // A quarter turn clockwise on screen carries the left (red) half to the top.
  DrawRotaGraph(100, 100, 2.0, std::numbers::pi / 2, h, TRUE);
  ExpectRect(Extent(80, 80, 120, 120), 96, 92, 8, 16);
  EXPECT_EQ(Pixel(100, 94), 0xFF0000u);
  EXPECT_EQ(Pixel(100, 105), 0x00FF00u);
}

TEST_F(DrawingTest, ModiGraphOverhangsBothSides) {
  // The road picture's layout: 1280 wide, drawn from -320 to 960, so the screen shows its
  // middle half. Each column's index is coded into red (low byte) and green (high byte).
  const std::string path = dir / "road.png";
  SavePicture(path, 1280, 480, [](int x, int y) {
    // The column index goes into red (low byte) and green (high byte); y, masked to seven bits,
    // goes into blue. Every pixel then names its own source column and row.
    return 0xFF000000u | static_cast<std::uint32_t>(x & 0xFF) << 16 |
           static_cast<std::uint32_t>(x >> 8) << 8 | static_cast<std::uint32_t>(y & 0x7F);
  });
  const int road = LoadGraph(path.c_str());
  ASSERT_NE(road, -1);
  // The corners run clockwise from top-left. The 1280 columns span 1280 screen pixels, one to one,
  // so screen x should show column x + 320.
  ASSERT_EQ(DrawModiGraph(-320, 0, 960, 0, 960, 480, -320, 480, road, FALSE), 0);
  for (int y : {0, 240, 479}) {
    for (int x : {0, 1, 319, 320, 638, 639}) {
      const std::uint32_t p = Pixel(x, y);
      const int column = static_cast<int>((p >> 16 & 0xFF) | (p >> 8 & 0xFF) << 8);
      EXPECT_EQ(column, x + 320) << "screen x " << x << " y " << y;
      EXPECT_EQ(static_cast<int>(p & 0xFF), y & 0x7F) << "screen x " << x << " y " << y;
    }
  }
}

TEST_F(DrawingTest, ModiGraphFollowsAQuadrilateral) {
  // A trapezoid, narrow at the top as the road is: rows shrink toward the top.
  const std::string path = dir / "white.png";
  SavePicture(path, 64, 64, [](int, int) { return 0xFFFFFFFFu; });
  const int white = LoadGraph(path.c_str());
  // The top edge runs 300..340 at y 100 and the bottom edge runs 240..400 at y 200. The expected
  // box ends before row 200, so the bottom edge itself is not filled.
  DrawModiGraph(300, 100, 340, 100, 400, 200, 240, 200, white, FALSE);
  ExpectRect(Extent(200, 80, 440, 220), 240, 100, 160, 100);
  // Just outside the narrow top row on either side, while (320, 101) lies inside it.
  EXPECT_EQ(Pixel(296, 101), 0u);
  EXPECT_EQ(Pixel(345, 101), 0u);
  EXPECT_EQ(Pixel(320, 101), 0xFFFFFFu);
  EXPECT_EQ(Pixel(245, 198), 0xFFFFFFu);
}

TEST_F(DrawingTest, BoxIsHalfOpenWhicheverCornersComeFirst) {
  struct Corners { int x1, y1, x2, y2; };
  // The same box given with its corners in all four orders, each of which must fill [10, 30) x
  // [20, 40).
  for (const Corners c : {Corners{10, 20, 30, 40}, Corners{30, 40, 10, 20},
                          Corners{30, 20, 10, 40}, Corners{10, 40, 30, 20}}) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
    ClearDrawScreen();
    DrawBox(c.x1, c.y1, c.x2, c.y2, GetColor(255, 255, 0), TRUE);
    ExpectRect(Extent(0, 0, 60, 60), 10, 20, 20, 20);
    // The last pixel inside the half-open box; column 30 and row 40 stay black.
    EXPECT_EQ(Pixel(29, 39), 0xFFFF00u);

    ClearDrawScreen();
    DrawBox(c.x1, c.y1, c.x2, c.y2, GetColor(0, 255, 255), FALSE);
    ExpectRect(Extent(0, 0, 60, 60), 10, 20, 20, 20);
    for (auto [x, y] : {std::pair{10, 20}, {29, 20}, {10, 39}, {29, 39}, {20, 20}, {10, 30}})
      EXPECT_EQ(Pixel(x, y), 0x00FFFFu) << x << "," << y;
    // The outline is a single pixel wide: the pixels just inside its corners stay black.
    EXPECT_EQ(Pixel(11, 21), 0u);
    EXPECT_EQ(Pixel(28, 38), 0u);
  }
  // Empty boxes draw nothing.
  ClearDrawScreen();
  // A box of zero width and a box of zero height, filled and outlined.
  DrawBox(5, 5, 5, 50, GetColor(255, 255, 255), TRUE);
  DrawBox(5, 5, 50, 5, GetColor(255, 255, 255), FALSE);
  EXPECT_LE(Extent(0, 0, 60, 60).w, 0);
}

TEST_F(DrawingTest, AdditiveBlendScalesBySourceAndSaturates) {
  // White on the left, dark red on the right. Adding white at full strength saturates every
  // channel at 255 on both.
  DrawBox(0, 0, 20, 20, GetColor(255, 255, 255), TRUE);
  DrawBox(20, 0, 40, 20, GetColor(100, 0, 0), TRUE);
  SetDrawBlendMode(DX_BLENDMODE_ADD, 255);
  DrawBox(0, 0, 40, 20, GetColor(255, 255, 255), TRUE);
  EXPECT_EQ(Pixel(5, 5), 0xFFFFFFu);
  EXPECT_EQ(Pixel(25, 5), 0xFFFFFFu);

  // At param 128, white added to black gives about 255 * 128 / 255, close to 128 in each channel.
  SetDrawBlendMode(DX_BLENDMODE_ADD, 128);
  DrawBox(0, 30, 20, 50, GetColor(255, 255, 255), TRUE);
  const std::uint32_t half = Pixel(5, 35);
  for (int shift : {16, 8, 0}) {
    EXPECT_NEAR(static_cast<int>(half >> shift & 0xFF), 128, 1);
  }

  // Outline strips do not overlap, so corners gain once.
  SetDrawBlendMode(DX_BLENDMODE_ADD, 255);
  // On black, each outline corner reads 60 (0x3C) rather than 120, so no corner was drawn twice.
  DrawBox(100, 100, 120, 120, GetColor(60, 0, 0), FALSE);
  EXPECT_EQ(Pixel(100, 100), 0x3C0000u);
  EXPECT_EQ(Pixel(119, 119), 0x3C0000u);

  // Pictures add by param too, and NOBLEND restores plain copies.
  const std::string path = dir / "grey.png";
  // Grey 100 (0x64) in each channel, on a 200-grey box laid down without blending.
  SavePicture(path, 10, 10, [](int, int) { return 0xFF646464u; });
  const int grey = LoadGraph(path.c_str());
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
  DrawBox(200, 0, 220, 10, GetColor(200, 200, 200), TRUE);
  SetDrawBlendMode(DX_BLENDMODE_ADD, 255);
  // 200 + 100 saturates, giving white.
  DrawGraph(200, 0, grey, TRUE);
  EXPECT_EQ(Pixel(205, 5), 0xFFFFFFu);
  SetDrawBlendMode(DX_BLENDMODE_ADD, 128);
  // Half strength adds about 50, giving 250.
  DrawGraph(210, 0, grey, TRUE);
  EXPECT_NEAR(static_cast<int>(Pixel(215, 5) & 0xFF), 200 + 50, 1);
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
  DrawGraph(200, 0, grey, TRUE);
  EXPECT_EQ(Pixel(205, 5), 0x646464u);
}

TEST_F(DrawingTest, OpaqueCopyIgnoresAlphaWhileTransparentBlends) {
  // Left pixel fully transparent red, right one half-transparent green.
  const std::string path = dir / "alpha.png";
  // The picture is 2x1 pixels.
  SavePicture(path, 2, 1, [](int x, int) { return x == 0 ? 0x00FF0000u : 0x8000FF00u; });
  const int h = LoadGraph(path.c_str());
  // The blue 200 (0xC8) background shows wherever the picture is see-through.
  DrawBox(0, 0, 100, 10, GetColor(0, 0, 200), TRUE);

  // With the transparency flag off, colours are copied as they are and the alpha byte is ignored.
  DrawGraph(10, 5, h, FALSE);
  EXPECT_EQ(Pixel(10, 5), 0xFF0000u);
  EXPECT_EQ(Pixel(11, 5), 0x00FF00u);

  DrawGraph(20, 5, h, TRUE);
  // Alpha 0 leaves the background untouched. The half-transparent green mixes to roughly half
  // green and half of blue 200.
  EXPECT_EQ(Pixel(20, 5), 0x0000C8u);
  const std::uint32_t mixed = Pixel(21, 5);
  EXPECT_EQ(mixed >> 16 & 0xFF, 0u);
  EXPECT_NEAR(static_cast<int>(mixed >> 8 & 0xFF), 128, 2);
  EXPECT_NEAR(static_cast<int>(mixed & 0xFF), 100, 2);
  // Just past the two-pixel picture, so the background must be untouched there.
  EXPECT_EQ(Pixel(22, 5), 0x0000C8u);
}

TEST_F(DrawingTest, TextSitsInItsSixteenPixelLineInItsColour) {
  ASSERT_EQ(DrawString(10, 50, "Zorvan 0123", GetColor(255, 0, 0)), 0);
  // Search the band from 30 to 90 so that text drawn outside its 16-pixel line at y 50 would still
  // be found.
  const SDL_Rect text = Extent(0, 30, 200, 90);
  ASSERT_GT(text.w, 0) << "no font found";
  EXPECT_GE(text.x, 10);
  EXPECT_GE(text.y, 50);
  EXPECT_LE(text.y + text.h, 66);
  // Eleven monospace cells: wider than ten glyphs of a 6-pixel font, narrower than 11 ems.
  EXPECT_GT(text.w, 60);
  EXPECT_LT(text.w, 11 * 16);
  // Red text must leave green and blue at zero everywhere in its box.
  for (int y = text.y; y < text.y + text.h; ++y)
    for (int x = text.x; x < text.x + text.w; ++x) EXPECT_EQ(Pixel(x, y) & 0x00FFFFu, 0u);

  // The formatted form draws the very same pixels.
  std::vector<std::uint32_t> plain;
  ClearDrawScreen();
  DrawString(10, 50, "Lap 3/5 12.5", GetColor(255, 255, 255));
  // Row 58 runs through the middle of the text line and serves as the reference for the redraws
  // below.
  for (int x = 0; x < 200; ++x) plain.push_back(Pixel(x, 58));
  ClearDrawScreen();
  DrawFormatString(10, 50, GetColor(255, 255, 255), "Lap %d/%d %.1f", 3, 5, 12.5);
  for (int x = 0; x < 200; ++x) EXPECT_EQ(Pixel(x, 58), plain[static_cast<std::size_t>(x)]);

  // Far more strings than the cache keeps: the first, drawn again, is rendered anew alike.
  for (int i = 0; i < 400; ++i) DrawFormatString(300, 300, GetColor(255, 255, 255), "n%d", i);
  ClearDrawScreen();
  DrawString(10, 50, "Lap 3/5 12.5", GetColor(255, 255, 255));
  for (int x = 0; x < 200; ++x) EXPECT_EQ(Pixel(x, 58), plain[static_cast<std::size_t>(x)]);

  EXPECT_EQ(DrawString(0, 0, "", GetColor(255, 255, 255)), 0);
  // An empty string draws nothing and succeeds; a null string returns -1.
  EXPECT_EQ(DrawString(0, 0, nullptr, GetColor(255, 255, 255)), -1);
}

TEST_F(DrawingTest, ClearBlackensAndPicturesSurviveWindowModeChanges) {
  const int h = LoadHalves();
  // Fills the screen with a near-black that is not zero, so ClearDrawScreen can be seen to reach
  // the corners.
  DrawBox(0, 0, 640, 480, GetColor(9, 9, 9), TRUE);
  ClearDrawScreen();
  EXPECT_EQ(Pixel(0, 0), 0u);
  EXPECT_EQ(Pixel(639, 479), 0u);

  EXPECT_EQ(GetWindowModeFlag(), TRUE);
  // A round trip through fullscreen must bring the 640x480 window back and keep the loaded picture
  // drawable.
  ChangeWindowMode(FALSE);
  EXPECT_EQ(GetWindowModeFlag(), FALSE);
  ScreenFlip();
  ChangeWindowMode(TRUE);
  EXPECT_EQ(GetWindowModeFlag(), TRUE);
  int w = 0, hh = 0;
  sdl_testing::WindowSize(&w, &hh);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(hh, 480);
  DrawGraph(0, 0, h, FALSE);
  EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(Pixel(7, 3), 0x00FF00u);
}

TEST_F(DrawingTest, PicturesAndTextComeBackAfterTheDeviceIsReset) {
  const int h = LoadHalves();
  DrawString(0, 100, "HUD", GetColor(255, 255, 255));
  // Each reset is pushed as an SDL event and handled by ProcessMessage; after each one, the
  // picture and the text must draw again.
  for (Uint32 reset : {SDL_RENDER_TARGETS_RESET, SDL_RENDER_DEVICE_RESET}) {
    SDL_Event event{};
    event.type = reset;
    SDL_PushEvent(&event);
    EXPECT_EQ(ProcessMessage(), 0);
    ClearDrawScreen();
    DrawGraph(0, 0, h, FALSE);
    EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(7, 3), 0x00FF00u);
    DrawString(0, 100, "HUD", GetColor(255, 255, 255));
    // The search stays within the 16-pixel line of the text drawn at y 100.
    EXPECT_GT(Extent(0, 100, 40, 116).w, 0);
  }
}

}  // namespace
}  // namespace sdltest
