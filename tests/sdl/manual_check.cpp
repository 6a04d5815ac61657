// Manual check of the SDL back end on a real display:
//   sdl_manual_check show [full|windowed] [seconds] [picture.png]   draws a sample screen
//   sdl_manual_check pace [flips] [idle]             measures ScreenFlip's pacing
#include <sys/resource.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// Only an Alt+Enter system key press (WM_SYSKEYDOWN of VK_RETURN with ALT_HELD_FLAG set in lParam)
// flips between window and full screen; every message, handled or not, returns 0.
LRESULT ToggleOnAltEnter(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SYSKEYDOWN && wParam == VK_RETURN && (lParam & ALT_HELD_FLAG) != 0) {
    ChangeWindowMode(!GetWindowModeFlag());
  }
  return 0;
}

// A striped disc with soft edges, to judge scaling, mirroring and blending by eye.
std::string MakeSamplePicture() {
  // A fixed path, so each run of the show mode overwrites the previous sample.
  const std::string path = "/tmp/zorvan-sample.png";
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_ARGB8888);
  for (int y = 0; y < 48; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < 64; ++x) {
      // The distance is scaled separately on each axis, giving 0 at the centre (32, 24) and 1 on
      // an ellipse that touches all four sides of the 64 x 48 picture.
      const double d = std::hypot((x - 32) / 32.0, (y - 24) / 24.0);
      // Alpha ramps over the outer quarter: d = 0.9 gives (1 - 0.9) * 4 = 0.4, so 102; any d up to
      // 0.75 reaches 255, and d of 1 or more is fully clear.
      const Uint32 a = d >= 1.0 ? 0 : static_cast<Uint32>(255 * std::min(1.0, (1.0 - d) * 4));
      // The left half alternates every four columns, so x 0..3 is 0xFFD000 and x 4..7 is 0xFF4000;
      // the right half is one blue, which shows mirroring by eye.
      const Uint32 rgb = x < 32 ? ((x / 4) % 2 ? 0xFF4000u : 0xFFD000u) : 0x2080FFu;
      row[x] = a << 24 | rgb;
    }
  }
  IMG_SavePNG(s, path.c_str());
  SDL_FreeSurface(s);
  return path;
}

// User plus system CPU time of the whole process, used to report how busy the pacing loop keeps a
// core.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void DrawSample(int picture, int frame) {
  ClearDrawScreen();
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
  DrawBox(0, 0, 640, 480, GetColor(20, 30, 60), TRUE);
  DrawBox(0, 300, 640, 480, GetColor(60, 60, 60), TRUE);
  DrawBox(10, 10, 630, 470, GetColor(255, 255, 255), FALSE);
  DrawBox(40, 60, 200, 120, GetColor(200, 40, 40), TRUE);
  // The green box overlaps the red one over x 120..200 and y 90..120, where the additive blend at
  // 160 shows.
  SetDrawBlendMode(DX_BLENDMODE_ADD, 160);
  DrawBox(120, 90, 280, 150, GetColor(40, 200, 40), TRUE);
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
  // The picture is -1 when its load failed and always in the pace mode, so the picture draws are
  // skipped.
  if (picture != -1) {
    DrawGraph(320, 40, picture, TRUE);
    DrawRotaGraph(450, 72, 2.0, 0.0, picture, TRUE, TRUE);
    DrawRotaGraph(560, 72, 1.0, frame * 0.05, picture, TRUE);
    DrawModiGraph(300, 300, 340, 300, 520, 470, 120, 470, picture, TRUE);
  }
  DrawString(20, 170, "Zorvan 0123456789 SCORE 001250  TIME 59.8", GetColor(255, 255, 255));
  DrawString(20, 186, "The quick brown fox jumps over the lazy dog.", GetColor(255, 220, 0));
  DrawString(20, 202, "日本語のテキスト (fallback glyphs)", GetColor(120, 200, 255));
  DrawFormatString(20, 218, GetColor(0, 255, 128), "frame %05d  mode %s", frame,
                   GetWindowModeFlag() ? "window" : "full screen");
  DrawString(20, 240, "EDGED TEXT", GetColor(255, 255, 255), GetColor(255, 0, 0));
}

int Show(double seconds, const char* picturePath) {
  SetMainWindowText("Zorvan");
  SetHookWinProc(ToggleOnAltEnter);
  if (DxLib_Init() != 0) return 1;
  SetDrawScreen(DX_SCREEN_BACK);
  const std::string path = picturePath != nullptr ? picturePath : MakeSamplePicture();
  const int picture = LoadGraph(path.c_str());
  // Frames assume 60 per second: the default 3.0 seconds gives 180 frames, and a quit through
  // ProcessMessage ends the loop earlier.
  const int frames = static_cast<int>(seconds * 60);
  for (int frame = 0; frame < frames && ProcessMessage() == 0; ++frame) {
    DrawSample(picture, frame);
    ScreenFlip();
  }
  DxLib_End();
  return 0;
}

int Pace(int flips, bool draw) {
  SetMainWindowText("Zorvan pacing");
  if (DxLib_Init() != 0) return 1;
  SetDrawScreen(DX_SCREEN_BACK);
  std::vector<double> intervals;
  const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
  // This first flip happens before any timestamp, so no measured interval includes the cost of
  // initialisation.
  ScreenFlip();  // starts the clock
  const double cpuStart = CpuSeconds();
  Uint64 last = SDL_GetPerformanceCounter();
  const Uint64 start = last;
  for (int i = 0; i < flips && ProcessMessage() == 0; ++i) {
    if (draw) DrawSample(-1, i);
    ScreenFlip();
    const Uint64 now = SDL_GetPerformanceCounter();
    // Each interval is the time between the ends of two flips, in milliseconds.
    intervals.push_back(static_cast<double>(now - last) / frequency * 1000.0);
    last = now;
  }
  const double wall = static_cast<double>(last - start) / frequency;
  const double cpu = CpuSeconds() - cpuStart;
  SDL_RendererInfo info{};
  // Renderer info is taken while the window still exists, before DxLib_End.
  SDL_GetRendererInfo(SDL_GetRenderer(SDL_GetWindowFromID(1)), &info);
  std::printf("video %s, renderer %s\n", SDL_GetCurrentVideoDriver(), info.name);
  DxLib_End();
  double mean = 0;
  for (double v : intervals) mean += v;
  mean /= static_cast<double>(intervals.size());
  double var = 0;
  for (double v : intervals) var += (v - mean) * (v - mean);
  const double sd = std::sqrt(var / static_cast<double>(intervals.size()));
  const auto [lo, hi] = std::minmax_element(intervals.begin(), intervals.end());
  std::printf("%zu flips in %.3f s: %.3f frames/s; interval mean %.3f ms, sd %.3f ms, "
              "min %.3f ms, max %.3f ms; cpu %.1f%% of a core\n",
              intervals.size(), wall, static_cast<double>(intervals.size()) / wall, mean, sd,
              *lo, *hi, 100.0 * cpu / wall);
  return 0;
}

}  // namespace

// Mode defaults to show. Pace takes a flip count, 600 by default, and draws each frame unless the
// next argument is "idle". Show goes windowed only for "windowed", then takes seconds and a
// picture path.
int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "show";
  if (std::strcmp(mode, "pace") == 0) {
    return Pace(argc > 2 ? std::atoi(argv[2]) : 600, !(argc > 3 && std::strcmp(argv[3], "idle") == 0));
  }
  if (argc > 2 && std::strcmp(argv[2], "windowed") == 0) ChangeWindowMode(TRUE);
  return Show(argc > 3 ? std::atof(argv[3]) : 3.0, argc > 4 ? argv[4] : nullptr);
}
