/*
 * Runs the art generator twice into fresh temporary directories and checks what it wrote. The
 * checks cover each picture's size and transparency, byte-identical output across the two runs,
 * the icon's rounded tiles and the Windows icon built from them, and road frames that scroll in
 * step over a grey lane. Png reads a file through cairo, and the road test maps road positions to
 * pixels with zart's projection.
 */
#include "projection.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Rgba {
  int r, g, b, a;
};

// Owns one cairo surface and destroys it once; copying is deleted so a second destroy can't
// happen. A file that fails to load leaves an error surface, which ok() reports.
class Png {
 public:
  explicit Png(const fs::path& p) : s_(cairo_image_surface_create_from_png(p.string().c_str())) {}
  ~Png() { cairo_surface_destroy(s_); }
  Png(const Png&) = delete;
  Png& operator=(const Png&) = delete;
  bool ok() const { return cairo_surface_status(s_) == CAIRO_STATUS_SUCCESS; }
  int w() const { return cairo_image_surface_get_width(s_); }
  int h() const { return cairo_image_surface_get_height(s_); }
  // Cairo stores each ARGB32 pixel as one native 32-bit word with alpha in the top byte, its
  // colours premultiplied by alpha. x and y must lie inside the picture.
  Rgba at(int x, int y) const {
    const unsigned char* row = cairo_image_surface_get_data(s_) + y * cairo_image_surface_get_stride(s_);
    std::uint32_t v;
    std::memcpy(&v, row + 4 * x, 4);
    return {int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff), int(v >> 24)};
  }

 private:
  cairo_surface_t* s_;
};

// A kerb stripe is strongly red; asphalt has near-equal channels and is not bright.
bool red(Rgba c) { return c.r > 170 && c.g < 110; }
bool grey(Rgba c) { return std::abs(c.r - c.g) < 25 && std::abs(c.g - c.b) < 35 && c.r < 190; }

// k counts from 0, and the file numbers from 1, as LoadScene reads them.
std::string road(int k) { return "グラフィック/道路5-" + std::to_string(k + 1) + ".png"; }

// The generator runs twice, into two fresh directories, once for the whole suite.
class Art : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps concurrent test runs apart, and remove_all clears what an earlier run
    // left.
    base_ = fs::temp_directory_path() / ("zorvan-art-test-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    for (const char* run : {"a", "b"}) {
      // Both paths are quoted so the shell keeps any spaces in them.
      const std::string cmd = std::string("\"") + ZORVAN_ART_EXE + "\" \"" + (base_ / run).string() + "\"";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
  }
  static void TearDownTestSuite() { fs::remove_all(base_); }
  static fs::path file(const std::string& rel) { return base_ / "a" / rel; }
  static inline fs::path base_;
};

TEST_F(Art, EveryPictureHasItsDesignedSizeAndOpacity) {
  struct Want {
    std::string name;
    int w, h;
    bool opaque;
  };
  std::vector<Want> want = {
      {"グラフィック/バイクマソ.png", 160, 128, false},
      {"グラフィック/バイクマソ右傾き.png", 160, 128, false},
      {"グラフィック/バイクマソ左傾き.png", 160, 128, false},
      {"グラフィック/キノコ.png", 180, 150, false},
      {"グラフィック/頭足人.png", 120, 150, false},
      {"グラフィック/caution.png", 96, 88, false},
      {"グラフィック/タイトル.png", 640, 480, true},
      {"グラフィック/ゆっくり.png", 64, 56, true},
  };
  // Every road frame is a fully opaque 1280x480 picture.
  for (int k = 0; k < zart::kFrames; ++k) want.push_back({road(k), 1280, 480, true});
  for (const auto& w : want) {
    SCOPED_TRACE(w.name);
    Png png(file(w.name));
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(png.w(), w.w);
    EXPECT_EQ(png.h(), w.h);
    int see_through = 0, edge_drawn = 0;
    for (int y = 0; y < png.h(); ++y)
      for (int x = 0; x < png.w(); ++x) {
        const int a = png.at(x, y).a;
        // A pixel counts as see-through when its alpha is anything below 255; a border pixel
        // counts as drawn when its alpha is anything above 0.
        see_through += a < 255;
        const bool edge = x == 0 || y == 0 || x == png.w() - 1 || y == png.h() - 1;
        edge_drawn += edge && a != 0;
      }
    if (w.opaque) {
      EXPECT_EQ(see_through, 0);
    } else {
      // A sprite touching its border has been cut off, and would show a hard edge on the road.
      EXPECT_EQ(edge_drawn, 0);
      // A sprite must be more than a twentieth see-through: for 160x128 that is over 1024 pixels.
      EXPECT_GT(see_through, png.w() * png.h() / 20);
    }
  }
}

TEST_F(Art, TwoRunsWriteTheSameBytes) {
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(base_ / "a")) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Each file of run a is read beside the file at the same relative path in run b; a file absent
    // from b reads as empty and fails the comparison.
    const fs::path other = base_ / "b" / fs::relative(e.path(), base_ / "a");
    std::ifstream fa(e.path(), std::ios::binary), fb(other, std::ios::binary);
    const std::string a((std::istreambuf_iterator<char>(fa)), {}), b((std::istreambuf_iterator<char>(fb)), {});
    EXPECT_EQ(a, b) << e.path();
  }
  EXPECT_EQ(files, 16 + 7 + 1);  // the game's pictures, the icon's sizes and the Windows icon
}

// The icon theme takes each size from its own folder: a square of that size, a rounded tile
// (see-through corners) with the picture solid in the middle.
TEST_F(Art, TheIconComesInEverySizeAsARoundedTile) {
  for (int n : {16, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(n);
    Png png(file("icons/hicolor/" + std::to_string(n) + "x" + std::to_string(n) + "/apps/zorvan.png"));
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(png.w(), n);
    EXPECT_EQ(png.h(), n);
    // Both corners are clear, while the centre and a point an eighth of the way down the middle
    // column are solid: for n = 16 those points are (8, 8) and (8, 2).
    EXPECT_EQ(png.at(0, 0).a, 0);
    EXPECT_EQ(png.at(n - 1, n - 1).a, 0);
    EXPECT_EQ(png.at(n / 2, n / 2).a, 255);
    EXPECT_EQ(png.at(n / 2, n / 8).a, 255);
  }
}

// The Windows icon holds every size of the icon theme's, the largest as that PNG's very bytes,
// the others as bitmaps whose pixels and see-through mask match their PNGs.
TEST_F(Art, TheWindowsIconHoldsEverySizeOfTheIcon) {
  std::ifstream in(file("icons/zorvan.ico"), std::ios::binary);
  const std::string ico((std::istreambuf_iterator<char>(in)), {});
  // Little-endian readers; at() throws when the file is shorter than the offset read.
  auto byte = [&](std::size_t at) { return std::uint32_t(std::uint8_t(ico.at(at))); };
  auto u16 = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8; };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  ASSERT_GE(ico.size(), 6u);
  // The icon header holds a type word at byte 2 and an image count at byte 4. Sixteen-byte entries
  // follow from byte 6, each with its width, bit depth at +6, size at +8 and offset at +12.
  EXPECT_EQ(u16(2), 1u);  // an icon
  const std::vector<int> sizes = {16, 24, 32, 48, 64, 128, 256};
  ASSERT_EQ(u16(4), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const int n = sizes[i];
    SCOPED_TRACE(n);
    const std::size_t entry = 6 + 16 * i;
    EXPECT_EQ(std::uint8_t(ico[entry]), n % 256);  // 0 stands for 256
    EXPECT_EQ(u16(entry + 6), 32u);
    const std::string body = ico.substr(u32(entry + 12), u32(entry + 8));
    const fs::path png_file =
        file("icons/hicolor/" + std::to_string(n) + "x" + std::to_string(n) + "/apps/zorvan.png");
    // The largest size is stored as the PNG file itself, so its bytes are compared whole.
    if (n == 256) {
      std::ifstream pf(png_file, std::ios::binary);
      EXPECT_EQ(body, std::string((std::istreambuf_iterator<char>(pf)), {}));
      continue;
    }
    Png png(png_file);
    // A 40-byte header, n·n BGRA pixels, then a 1-bit mask with rows padded to 4 bytes: for n = 16
    // that is 40 + 1024 + 64 = 1128.
    ASSERT_EQ(body.size(), 40u + n * n * 4 + (n + 31) / 32 * 4 * n);
    int wrong = 0;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const std::size_t px = 40 + (std::size_t(n - 1 - y) * n + x) * 4;  // bottom-up BGRA
        const int b = std::uint8_t(body[px]), g = std::uint8_t(body[px + 1]);
        const int r = std::uint8_t(body[px + 2]), a = std::uint8_t(body[px + 3]);
        const std::size_t mask =
            40 + std::size_t(n) * n * 4 + std::size_t(n - 1 - y) * ((n + 31) / 32 * 4) + x / 8;
        const bool see_through = (std::uint8_t(body[mask]) >> (7 - x % 8)) & 1;
        const Rgba want = png.at(x, y);
        // Colours are compared only where the pixel is fully opaque, since cairo's colours are
        // premultiplied wherever alpha is partial.
        wrong += a != want.a || see_through != (want.a == 0) ||
                 (a == 255 && (r != want.r || g != want.g || b != want.b));
      }
    EXPECT_EQ(wrong, 0);
  }
}

// Frame k+1 shows frame k's road moved 5/12 units toward the rider, frame 1 follows frame 8,
// and the rider's whole range (|X| <= 1) is asphalt on every row.
TEST_F(Art, RoadFramesScrollInStepAndKeepTheRiderOnAsphalt) {
  std::vector<std::unique_ptr<Png>> frames;
  for (int k = 0; k < zart::kFrames; ++k) {
    frames.push_back(std::make_unique<Png>(file(road(k))));
    ASSERT_TRUE(frames.back()->ok());
  }
  // Projects a lateral position and depth to the nearest pixel, clamping the row into the road
  // picture.
  auto sample = [](const Png& p, double lateral, double z) {
    const int x = static_cast<int>(std::lround(zart::road_px(lateral, z)));
    const int y = static_cast<int>(std::lround(zart::row_at_depth(z)));
    return p.at(x, std::min(std::max(y, 0), zart::kRoadH - 1));
  };
  for (int k = 0; k < zart::kFrames; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k + 1));
    const Png& now = *frames[k];
    const Png& next = *frames[(k + 1) % zart::kFrames];
    int compared = 0, agreed = 0, red_seen = 0;
    // About 710 depths at both kerbs, roughly 1420 comparisons per frame.
    for (double z = -0.3; z < 6.8; z += 0.01)
      for (double kerb : {-1.335, 1.335}) {
        // The next frame must show at z - kFrameStep what this frame shows at z.
        const bool a = red(sample(now, kerb, z)), b = red(sample(next, kerb, z - zart::kFrameStep));
        ++compared;
        agreed += a == b;
        red_seen += a;
      }
    // At most 3% of the samples may disagree.
    EXPECT_GT(agreed, compared * 97 / 100);
    EXPECT_GT(red_seen, compared / 4);  // the kerb really is striped there
    // Together with the line above, the red share must lie between a quarter and three quarters.
    EXPECT_LT(red_seen, compared * 3 / 4);
    // Every fourth row is sampled, at five lateral points spread over ±1.05.
    for (int y = 0; y < zart::kRoadH; y += 4)
      for (double lateral : {-1.05, -0.7, 0.0, 0.7, 1.05}) {
        const Rgba c = sample(now, lateral, zart::depth_at_row(y));
        EXPECT_TRUE(grey(c)) << "row " << y << " X " << lateral << " rgb " << c.r << "," << c.g << "," << c.b;
      }
  }
}

}  // namespace
