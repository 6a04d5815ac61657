// Loading pictures and sounds, at once and in the background, and bad handles.
#include <SDL_mixer.h>
#include <png.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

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

// Writes a PNG of the given libpng kind; `rows` holds each row's samples as libpng takes them.
void SavePng(const std::string& path, int w, int h, int colorType, int bitDepth, bool interlaced,
             const std::vector<std::vector<png_byte>>& rows,
             const std::vector<png_color>& palette = {}, const std::vector<png_byte>& alphas = {}) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, bitDepth, colorType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!alphas.empty()) png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (const auto& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// The file with its header's width and height replaced (and the header's check sum mended).
void ClaimSize(const std::string& path, std::uint32_t width, std::uint32_t height) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  put(16, width);  // after the signature, the header's length and its name "IHDR"
  put(20, height);
  put(29, SDL_crc32(0, bytes.data() + 12, 17));
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(LoadingTest, EveryKindOfPngDecodesToTheSameColours) {
  // Two pixels: opaque orange, then a see-through blue (or opaque where the kind has no alpha).
  const std::uint32_t orange = 0xFFFF8000u, blue = 0x400000FFu;
  struct Kind {
    const char* name;
    int colorType, bitDepth;
    bool interlaced;
    std::vector<png_byte> row;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    std::uint32_t second;  // what the second pixel decodes to
  };
  const std::vector<Kind> kinds = {
      {"rgba", PNG_COLOR_TYPE_RGBA, 8, false, {255, 128, 0, 255, 0, 0, 255, 64}, {}, {}, blue},
      {"rgb", PNG_COLOR_TYPE_RGB, 8, false, {255, 128, 0, 0, 0, 255}, {}, {}, 0xFF0000FFu},
      {"rgba 16-bit", PNG_COLOR_TYPE_RGBA, 16, false,
       {255, 255, 128, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255, 255, 64, 0}, {}, {}, blue},
      {"interlaced", PNG_COLOR_TYPE_RGBA, 8, true, {255, 128, 0, 255, 0, 0, 255, 64}, {}, {}, blue},
      {"palette with alpha", PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1},
       {{255, 128, 0}, {0, 0, 255}}, {255, 64}, blue},
      {"grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {255, 255, 0, 64}, {}, {},
       0x40000000u},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = dir / (std::string(kind.name) + ".png");
    // Four rows, so the interlaced kind has passes to put together.
    SavePng(path, 2, 4, kind.colorType, kind.bitDepth, kind.interlaced,
            {kind.row, kind.row, kind.row, kind.row}, kind.palette, kind.alphas);
    const std::uint32_t first = kind.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 0xFFFFFFFFu : orange;
    const int h = LoadGraph(path.c_str());
    ASSERT_NE(h, -1);
    ClearDrawScreen();
    // Drawn without blending the alpha is copied, so both pixels read back whole.
    DrawGraph(0, 0, h, FALSE);
    for (int y = 0; y < 4; ++y) {
      EXPECT_EQ(Pixel(0, y), first & 0xFFFFFFu) << y;
      EXPECT_EQ(Pixel(1, y), kind.second & 0xFFFFFFu) << y;
    }
    // Blended over black, the alpha shows.
    ClearDrawScreen();
    DrawGraph(0, 0, h, TRUE);
    EXPECT_NEAR(static_cast<int>(Pixel(1, 0) & 0xFF),
                static_cast<int>((kind.second & 0xFF) * (kind.second >> 24) / 255), 1);
  }
}

TEST_F(LoadingTest, AHeaderClaimingMoreThan8192OnASideIsRefusedUnread) {
  struct Claim {
    int width, height;  // the picture really there
    std::uint32_t claimedWidth, claimedHeight;
    bool loads;
  };
  for (const Claim c : {Claim{6, 5, 6, 5, true},  // a header mended to what it was: still good
                        Claim{8192, 2, 8192, 2, true}, Claim{2, 8192, 2, 8192, true},
                        Claim{8193, 2, 8193, 2, false}, Claim{2, 8193, 2, 8193, false},
                        // 334 bytes that would take 17 GB
                        Claim{6, 1, 65535, 65535, false}, Claim{6, 5, 0xFFFFFFFFu, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.claimedWidth) + " x " + std::to_string(c.claimedHeight));
    const std::string path = dir / "グラフィック/道路5-1.png";
    SavePicture(path, c.width, c.height, [](int, int) { return 0xFF20C040u; });
    ClaimSize(path, c.claimedWidth, c.claimedHeight);

    SetUseASyncLoadFlag(FALSE);
    const int now = LoadGraph(path.c_str());
    EXPECT_EQ(now != -1, c.loads);
    SetUseASyncLoadFlag(TRUE);
    const int later = LoadGraph(path.c_str());
    ASSERT_NE(later, -1);
    sdl_testing::FinishLoads();
    EXPECT_EQ(sdl_testing::GraphSize(later, nullptr, nullptr), c.loads);
    // A refused picture is a missing one: it draws nothing, and says so.
    EXPECT_EQ(DrawGraph(0, 0, later, FALSE), c.loads ? 0 : -1);
    EXPECT_EQ(Pixel(0, 0), c.loads ? 0x20C040u : 0u);
    ClearDrawScreen();
  }
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(LoadingTest, EachAssetThatFailsSaysSoInOneLine) {
  const std::string png = Picture("good.png");
  const std::string wav = dir / "good.wav";
  SaveTone(wav, 0.05);
  const std::string picture = ReadBytes(png);
  // Inside the pixel data: the first deflate block of the image data given the reserved block
  // type, with the chunk's check sum mended, so the decoder fails while inflating the rows.
  std::string damaged = picture;
  const std::size_t idat = damaged.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  Uint32 length = 0;
  std::memcpy(&length, &damaged[idat - 4], 4);
  length = SDL_SwapBE32(length);
  damaged[idat + 4 + 2] = static_cast<char>(damaged[idat + 4 + 2] | 0x06);  // after zlib's 2 bytes
  const std::uint32_t crc = SDL_crc32(0, damaged.data() + idat, 4 + length);
  for (int i = 0; i < 4; ++i) damaged[idat + 4 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
  // A small file whose header claims 65535 x 65535.
  const std::string huge = dir / "huge.png";
  SavePicture(huge, 6, 1, [](int, int) { return 0xFF000000u; });
  ClaimSize(huge, 65535, 65535);
  // After the header, a text chunk whose check sum is wrong: libpng would warn and go on.
  const std::string note = std::string("\0\0\0\4tEXta\0bc\0\0\0\0", 16);
  enum Kind { kPicture, kSound, kMusic };
  struct Case {
    const char* name;
    Kind kind;
    std::string bytes;  // what the file holds; empty: no file
    const char* reason;  // what the line says after the path; null: the asset loads
  };
  const std::vector<Case> cases = {
      {"missing picture", kPicture, "", "No such file or directory"},
      {"text as a picture", kPicture, "not a picture", "not a PNG picture"},
      {"picture cut short", kPicture, picture.substr(0, picture.size() / 2), "PNG"},
      {"damaged pixel data", kPicture, damaged, "PNG"},
      {"header of 65535 x 65535", kPicture, ReadBytes(huge),
       "65535 x 65535 pixels, more than the 8192 x 8192"},
      {"picture with a damaged note", kPicture, picture.substr(0, 33) + note + picture.substr(33),
       nullptr},
      {"missing sound", kSound, "", "No such file or directory"},
      {"text as a sound", kSound, "this is text, not a sound", "Unrecognized audio format"},
      {"WAV named .mp3", kSound, ReadBytes(wav), nullptr},
      {"missing tune", kMusic, "", "No such file or directory"},
      {"WAV named .mp3 as a tune", kMusic, ReadBytes(wav), nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        dir / ("グラフィック/" + std::to_string(++n) + (c.kind == kPicture ? ".png" : ".mp3"));
    if (!c.bytes.empty()) WriteBytes(path, c.bytes);
    testing::internal::CaptureStderr();
    // Twice each, at once and in the background: still one line.
    for (int async : {FALSE, TRUE}) {
      SetUseASyncLoadFlag(async);
      if (c.kind == kPicture) LoadGraph(path.c_str());
      if (c.kind == kSound) LoadSoundMem(path.c_str());
      if (c.kind == kMusic) PlayMusic(path.c_str(), DX_PLAYTYPE_BACK);
    }
    sdl_testing::FinishLoads();
    SetUseASyncLoadFlag(FALSE);
    // Debian's SDL_image leaves libpng's own handlers in place, which print a line of their
    // own; every other library is quiet.
    std::string said;
    std::istringstream lines(testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("libpng ", 0) != 0) said += line + "\n";
    EXPECT_EQ(said.empty() ? "" : said.substr(0, said.find(": ", 20) + 2),
              c.reason == nullptr ? "" : "zorvan: cannot load " + path + ": ");
    if (c.reason != nullptr) {
      EXPECT_NE(said.find(c.reason), std::string::npos) << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
  }
  // SDL's own notes go nowhere.
  testing::internal::CaptureStderr();
  SDL_LogCritical(SDL_LOG_CATEGORY_AUDIO, "a note for SDL's developers");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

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

// A real picture at the side limit: a few seconds of decoding, longer under the sanitizers.
const std::string& LargePicture() {
  static TempDir dir;
  static const std::string path = [] {
    const std::string p = dir / "large.png";
    const int side = 8192;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(side * 4);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) row[x * 4] = static_cast<png_byte>(x ^ y);
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return p;
  }();
  return path;
}

// Waits (bounded) until a decode begun after `before` bytes is well into the picture's rows.
void WaitUntilDecoding(std::uint64_t before) {
  const std::uint64_t into = before + 512 * 1024;
  for (int i = 0; i < 2000 && sdl_testing::AssetBytesRead() < into; ++i) SDL_Delay(5);
  ASSERT_GE(sdl_testing::AssetBytesRead(), into);
}

// A quit used to wait for the whole decode. That it no longer does shows in what was read:
// the decode stops part way through the file. The clock bounds only a hang: a busy machine
// (ASan gives back 256 MB of a half-decoded picture) takes its time either way.
constexpr double kHangSeconds = 30.0;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(LoadingStop, AQuitDuringADecodeEndsTheGameWithoutFinishingIt) {
  const std::string& large = LargePicture();
  const auto fileBytes = static_cast<std::uint64_t>(std::filesystem::file_size(large));
  enum class Quit { kCloseButton, kSigterm };
  struct Case {
    const char* name;
    bool background;
    Quit quit;
  };
  for (const Case c : {Case{"background, close button", true, Quit::kCloseButton},
                       Case{"background, SIGTERM", true, Quit::kSigterm},
                       Case{"at once, SIGTERM", false, Quit::kSigterm}}) {
    SCOPED_TRACE(c.name);
    ChangeWindowMode(TRUE);
    ASSERT_EQ(DxLib_Init(), 0);
    std::chrono::steady_clock::time_point asked;
    auto ask = [&] {
      asked = std::chrono::steady_clock::now();
      if (c.quit == Quit::kSigterm) {
        std::raise(SIGTERM);
      } else {
        SDL_Event event{};
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
      }
    };
    SetUseASyncLoadFlag(c.background ? TRUE : FALSE);
    sdl_testing::PauseLoads(false);  // loads begin now, not after a first present
    const std::uint64_t before = sdl_testing::AssetBytesRead();
    if (c.background) {
      EXPECT_NE(LoadGraph(large.c_str()), -1);
      WaitUntilDecoding(before);
      ask();
    } else {
      // The main thread is in the decode; the request comes from elsewhere.
      std::thread other([&] {
        WaitUntilDecoding(before);
        ask();
      });
      EXPECT_EQ(LoadGraph(large.c_str()), -1);
      other.join();
    }
    // What the game does on a quit: its next ProcessMessage says so, and it ends the library.
    EXPECT_NE(ProcessMessage(), 0);
    EXPECT_EQ(DxLib_End(), 0);
    EXPECT_LT(sdl_testing::AssetBytesRead() - before, fileBytes * 3 / 4);
    EXPECT_LT(SecondsSince(asked), kHangSeconds);
  }
}

// A library that gives up calls exit() with the game running: the static state is destroyed
// with the loader's worker still there, which must not abort the program.
TEST(LoadingStop, AnExitWithTheWorkerRunningEndsWithTheExitCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ChangeWindowMode(TRUE);
        if (DxLib_Init() != 0) std::_Exit(2);
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace sdltest
