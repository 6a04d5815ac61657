// The yardstick of make bench-frame: a plain SDL2 program, no game code, drawing what the
// game's title and race frames show, the way any SDL2 program would: pictures as textures,
// text from a glyph cache, everything into a 640x480 target scaled letterboxed to the window.
//   frame_plain start ASSETS FONT   window, renderer, one present, exit
//   frame_plain play ASSETS FONT    the title until SPACE, then a race until the window closes
// With ZORVAN_PRESENT_LOG_FD set it logs each present as the game does.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Size of the off-screen target that all drawing uses; the target is scaled to the window only at
// present time.
constexpr int kW = 640;
constexpr int kH = 480;
// Integer division truncates the frame to 16,666,666 ns.
constexpr long long kFrameNs = 1000000000LL / 60;

// A value of -1 turns logging off. main sets it from the environment, and a failed write puts it
// back to -1, so logging stops after the first failure.
int g_logFd = -1;
// Pre-incremented when logging, so the first logged line carries 1.
unsigned long g_presents = 0;

// Uses the monotonic clock, the same clock the frame pacing sleeps on, so deadlines and readings
// compare directly.
long long NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Each line is "count nanoseconds\n", and it is written only after a present.
void LogPresent() {
  if (g_logFd < 0) return;
  char line[48];
  const int n = std::snprintf(line, sizeof line, "%lu %lld\n", ++g_presents, NowNs());
  if (n > 0 && write(g_logFd, line, static_cast<std::size_t>(n)) < 0) g_logFd = -1;
}

// A desktop fullscreen window takes the desktop's size rather than 640x480, which is why Play
// letterboxes at present.
SDL_Window* OpenWindow(const char* title) {
  return SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kW, kH,
                          SDL_WINDOW_FULLSCREEN_DESKTOP);
}

struct Picture {
  SDL_Texture* texture = nullptr;
  int w = 0;
  int h = 0;
};

// A picture that cannot be loaded ends the process with status 1. Nearest scaling keeps scaled
// pictures blocky. The size is read before the surface is freed.
Picture Load(SDL_Renderer* r, const std::string& path) {
  Picture p;
  SDL_Surface* s = IMG_Load(path.c_str());
  if (s == nullptr) {
    std::fprintf(stderr, "frame_plain: %s: %s\n", path.c_str(), IMG_GetError());
    std::exit(1);
  }
  p.texture = SDL_CreateTextureFromSurface(r, s);
  SDL_SetTextureScaleMode(p.texture, SDL_ScaleModeNearest);
  p.w = s->w;
  p.h = s->h;
  SDL_FreeSurface(s);
  return p;
}

struct Glyph {
  SDL_Texture* texture = nullptr;
  int w = 0;
  int h = 0;
  int advance = 0;
};

// Renders each printable ASCII character (32 to 126, 95 slots) once in white. Draw then tints it
// with a colour mod, so changing the colour costs no new rendering.
class GlyphCache {
 public:
  GlyphCache(SDL_Renderer* r, TTF_Font* font) : r_(r) {
    for (int c = 32; c < 127; ++c) {
      Glyph& g = glyphs_[c - 32];
      int minx = 0, maxx = 0, miny = 0, maxy = 0;
      TTF_GlyphMetrics(font, static_cast<Uint16>(c), &minx, &maxx, &miny, &maxy, &g.advance);
      SDL_Surface* s = TTF_RenderGlyph_Blended(font, static_cast<Uint16>(c), {255, 255, 255, 255});
      // A glyph that fails to render keeps a null texture but still has its advance from the
      // metrics, so Draw still moves the pen past it.
      if (s == nullptr) continue;
      g.texture = SDL_CreateTextureFromSurface(r, s);
      SDL_SetTextureBlendMode(g.texture, SDL_BLENDMODE_BLEND);
      g.w = s->w;
      g.h = s->h;
      SDL_FreeSurface(s);
    }
  }
  // (x, y) is the top left of the first glyph, and the pen moves by each glyph's advance. Only c's
  // r, g and b are used; its alpha is not. Characters outside 32 to 126 are skipped without moving
  // the pen.
  void Draw(int x, int y, const char* text, SDL_Color c) {
    for (; *text != '\0'; ++text) {
      // The cast to unsigned char makes bytes of 128 and above index 96 or more, so they are
      // skipped instead of going negative.
      const int i = static_cast<unsigned char>(*text) - 32;
      if (i < 0 || i >= 95) continue;
      Glyph& g = glyphs_[i];
      if (g.texture != nullptr && *text != ' ') {
        SDL_SetTextureColorMod(g.texture, c.r, c.g, c.b);
        const SDL_Rect dst{x, y, g.w, g.h};
        SDL_RenderCopy(r_, g.texture, nullptr, &dst);
      }
      x += g.advance;
    }
  }

 private:
  SDL_Renderer* r_;
  Glyph glyphs_[95];
};

// Tries sizes from 16 points down to 6 and keeps the first whose line height is at most 16 px. For
// example, if 16 points gives a height of 19, that font is closed and 15 is tried.
TTF_Font* OpenFont(const char* file) {
  for (int points = 16; points >= 6; --points) {
    TTF_Font* font = TTF_OpenFont(file, points);
    // A failed open means the file itself cannot be read, so smaller sizes are not tried.
    if (font == nullptr) break;
    if (TTF_FontHeight(font) <= 16) return font;
    TTF_CloseFont(font);
  }
  std::fprintf(stderr, "frame_plain: cannot open the font %s\n", file);
  std::exit(1);
}

// The road's fixed perspective: a point x across and z ahead lands at (sx, sy), scaled.
void DrawOnRoad(SDL_Renderer* r, const Picture& p, float x, float z) {
  // Points at z <= -6 are at or behind the eye and are not drawn. Written as !(… > 0) so a NaN
  // also returns.
  if (!(z + 6.0f > 0.0f)) return;
  const float d = z + 6.0f;
  const float scale = 6.0f / d;
  // For example, z = 0 gives d = 6, scale 1 and sy = 480 - 600/6 = 380. z = 1 gives sy = 480 -
  // 1400/7 = 280.
  const float sy = 480.0f - (z * 800.0f + 600.0f) / d;
  // At z = 0 this is 300x + 320, so x = -1 lands at 20 and x = 1 at 620.
  const float sx = (600.0f / d) * x * 3.0f + 320.0f;
  const float w = p.w * scale;
  const float h = p.h * scale;
  // The picture is centred on (sx, sy).
  const SDL_FRect dst{sx - w / 2, sy - h / 2, w, h};
  SDL_SetTextureBlendMode(p.texture, SDL_BLENDMODE_BLEND);
  SDL_RenderCopyExF(r, p.texture, nullptr, &dst, 0.0, nullptr, SDL_FLIP_NONE);
}

void FillBox(SDL_Renderer* r, int x1, int y1, int x2, int y2, SDL_Color c, SDL_BlendMode mode) {
  SDL_SetRenderDrawBlendMode(r, mode);
  SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
  // Corners may come in either order. For example, (25, m, 45, m - 5) gives a box at y = m - 5
  // with height 5.
  const SDL_Rect box{std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)};
  SDL_RenderFillRect(r, &box);
}

// x is across the road, z is the absolute distance at which the item sits, and headFoot picks the
// picture and whether a caution appears.
struct Item {
  float x;
  float z;
  bool headFoot;
};

int Play(const std::string& assets, const char* fontFile) {
  SDL_Window* window = OpenWindow("Zorvan");
  // The renderer must support render targets, because every frame is drawn into `target` first.
  SDL_Renderer* r = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE)
                                      : nullptr;
  if (r == nullptr) {
    std::fprintf(stderr, "frame_plain: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Texture* target =
      SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kW, kH);
  // Nearest scaling keeps the letterboxed upscale blocky.
  SDL_SetTextureScaleMode(target, SDL_ScaleModeNearest);
  const std::string g = assets + "/グラフィック/";
  Picture roads[8];
  for (int i = 0; i < 8; ++i) roads[i] = Load(r, g + "道路5-" + std::to_string(i + 1) + ".png");
  const Picture title = Load(r, g + "タイトル.png");
  const Picture face = Load(r, g + "ゆっくり.png");
  // Indexed by lean + 1: left lean, upright, right lean.
  const Picture rider[3] = {Load(r, g + "バイクマソ左傾き.png"), Load(r, g + "バイクマソ.png"),
                            Load(r, g + "バイクマソ右傾き.png")};
  const Picture mushroom = Load(r, g + "キノコ.png");
  const Picture headFoot = Load(r, g + "頭足人.png");
  const Picture caution = Load(r, g + "caution.png");
  (void)face;
  TTF_Font* font = OpenFont(fontFile);
  GlyphCache text(r, font);
  // White's alpha of 128 with additive blending adds about half intensity to whatever lies under
  // the HUD panel.
  const SDL_Color white{255, 255, 255, 128}, green{0, 255, 0, 255}, red{255, 0, 0, 255},
      blue{0, 0, 255, 255}, yellow{255, 255, 0, 255}, black{0, 0, 0, 255};

  // Set by SPACE and never cleared, so the title never returns.
  bool racing = false;
  // Starting below 0 keeps the race clock at zero until distance reaches 0 (see t below).
  float distance = -100.0f / 3.0f;
  float x = 0.0f;
  // Distance units per second. On screen it is 50/9 × 10.8 = 60 km/h.
  const float speed = 50.0f / 9.0f;
  int frames = 0;
  std::vector<Item> items;
  std::vector<int> cautions;  // frames left per warning, with its item's x below
  std::vector<float> cautionX;
  long long next = NowNs();
  char line[64];
  for (;;) {
    SDL_Event e;
    // Drains every pending event. On a quit it returns at once, in the middle of the frame.
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) return 0;
      if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_SPACE) racing = true;
    }
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    SDL_SetRenderTarget(r, target);
    // Uses no blending, so the opaque black replaces the previous frame.
    FillBox(r, 0, 0, kW, kH, black, SDL_BLENDMODE_NONE);
    if (!racing) {
      SDL_SetTextureBlendMode(title.texture, SDL_BLENDMODE_BLEND);
      const SDL_Rect all{0, 0, title.w, title.h};
      SDL_RenderCopy(r, title.texture, nullptr, &all);
      text.Draw(30, 380, "High Time 10:00:00", red);
    } else {
      // -1, 0 or 1. Holding both arrows cancels to 0.
      const int lean = (keys[SDL_SCANCODE_RIGHT] ? 1 : 0) - (keys[SDL_SCANCODE_LEFT] ? 1 : 0);
      // Adds one item every 90 frames, at frames 45, 135 and so on. It is placed 100/3 ahead of
      // the rider at x = (frames % 7)/3.5 - 1; frame 45 gives 3/3.5 - 1 ≈ -0.14. Only frames where
      // frames % 360 == 45 give a headFoot, which is every fourth item.
      if (frames % 90 == 45) {
        items.push_back({(frames % 7) / 3.5f - 1.0f, distance + 100.0f / 3.0f, frames % 360 == 45});
        if (items.back().headFoot) {
          // A caution lasts 60 frames.
          cautions.push_back(60);
          cautionX.push_back(items.back().x);
        }
      }
      // The +1000 keeps the value positive for distance above -333. For example, distance 0 gives
      // 800 % 8 = 0, distance 1 gives 802 % 8 = 2, and the start (-100/3) gives 720 % 8 = 0.
      const int road = static_cast<int>((distance * 3.0f + 1000.0f) / 10.0f * 8.0f) % 8;
      // Copies the 640x480 region of the road picture that starts at x = 320 onto the whole
      // target.
      const SDL_Rect middle{320, 0, kW, kH};
      SDL_SetTextureBlendMode(roads[road].texture, SDL_BLENDMODE_NONE);
      SDL_RenderCopy(r, roads[road].texture, &middle, nullptr);
      // Leaning moves the rider 2 units a second, clamped to [-1, 1].
      x = std::fmax(-1.0f, std::fmin(1.0f, x + lean * 2.0f / 60.0f));
      // Leaning either way costs 2 units a second: 50/9 - 2 ≈ 3.56.
      distance += (speed - lean * lean * 2.0f) / 60.0f;
      DrawOnRoad(r, rider[lean + 1], x, 0.0f);
      // Drawn newest first. Newer items lie farther ahead, so nearer ones are painted over them.
      for (auto it = items.rbegin(); it != items.rend(); ++it)
        DrawOnRoad(r, it->headFoot ? headFoot : mushroom, it->x, it->z - distance);
      // Each caution is drawn at the rider's depth, at its item's x, while frames remain. Spent
      // entries stay in the vectors at 0.
      for (std::size_t i = 0; i < cautions.size(); ++i) {
        if (cautions[i] > 0) {
          DrawOnRoad(r, caution, cautionX[i], 0.0f);
          cautions[i] -= 1;
        }
      }
      FillBox(r, 5, 5, 150, 90, white, SDL_BLENDMODE_ADD);
      // The +0.5 rounds the value, giving "  60 km/h".
      std::snprintf(line, sizeof line, "%4d km/h", static_cast<int>(speed * 10.8f + 0.5f));
      text.Draw(20, 10, line, green);
      // 60/1225 ≈ 0.049, which prints as "0.05 M (x0)".
      std::snprintf(line, sizeof line, "%4.2f M (x%d)", speed * 10.8 / 1225, 0);
      text.Draw(20, 30, line, green);
      // Counts frames since SPACE once distance is 0 or more, shown as minutes:seconds:frames. For
      // example, 3725 shows 01:02:05.
      const int t = distance < 0 ? 0 : frames;
      std::snprintf(line, sizeof line, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
      text.Draw(20, 50, line, red);
      text.Draw(20, 70, "10:00:00", red);
      FillBox(r, 30, 120, 35, 400, blue, SDL_BLENDMODE_NONE);
      // The gauge runs from y = 400 at distance 0 to y = 120 at distance 1791.5. The start (-33.3)
      // puts the marker at 405.
      const int marker = static_cast<int>(400.0f - distance * 280.0f / 1791.5f);
      FillBox(r, 25, marker, 45, marker - 5, red, SDL_BLENDMODE_NONE);
      text.Draw(29, 100, "G", yellow);
      text.Draw(29, 405, "S", yellow);
      frames += 1;
    }
    SDL_SetRenderTarget(r, nullptr);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(r, &ow, &oh);
    // Fits by width first, then by height if too tall. For example, 1920x1080 gives h = 1440 >
    // 1080, so the result is 1440x1080 at x = 240.
    int w = ow, h = ow * kH / kW;
    if (h > oh) {
      h = oh;
      w = oh * kW / kH;
    }
    const SDL_Rect dst{(ow - w) / 2, (oh - h) / 2, w, h};
    SDL_RenderCopy(r, target, nullptr, &dst);
    SDL_RenderPresent(r);
    LogPresent();
    // 60 frames a second by absolute sleeps, the cheapest steady pacing there is.
    next += kFrameNs;
    const long long now = NowNs();
    // When more than four frames behind, the deadline restarts from now, so the loop does not run
    // a burst of unslept frames to catch up.
    if (next < now - 4 * kFrameNs) next = now;
    const timespec at{static_cast<time_t>(next / 1000000000LL), static_cast<long>(next % 1000000000LL)};
    // Absolute sleeps keep time spent drawing from adding to the frame period.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
  }
}

// Measures only startup: one black present, then it returns. main's SDL_Quit closes the window.
int Start() {
  SDL_Window* window = OpenWindow("Zorvan");
  SDL_Renderer* r = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (r == nullptr) {
    std::fprintf(stderr, "frame_plain: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  SDL_RenderPresent(r);
  LogPresent();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Both modes need three arguments, although start uses neither the assets nor the font.
  if (argc < 4 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "play") != 0)) {
    std::fprintf(stderr, "usage: %s start|play ASSET_DIR FONT_FILE\n", argv[0]);
    return 2;
  }
  if (const char* fd = std::getenv("ZORVAN_PRESENT_LOG_FD")) g_logFd = std::atoi(fd);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "frame_plain: %s\n", SDL_GetError());
    return 1;
  }
  const bool start = std::strcmp(argv[1], "start") == 0;
  // Only play draws text, so only play starts SDL_ttf.
  if (!start && TTF_Init() != 0) return 1;
  const int code = start ? Start() : Play(argv[2], argv[3]);
  SDL_Quit();
  return code;
}
