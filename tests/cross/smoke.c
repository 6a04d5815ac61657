/* Checks a cross-built SDL2 cache the way the game uses it: start-up, one file of each kind
 * the game ships, decoded from its Japanese path, and one glyph. Run it in the build folder
 * that holds グラフィック and Zorvan音楽; the checksums let two platforms be compared. */
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <sodium.h>
#include <zlib.h>
#include <stdio.h>
#include <string.h>

static int passed = 0;
static int failed = 0;

static void Report(int ok, const char* what, const char* detail) {
  if (ok) {
    ++passed;
    printf("ok    %s %s\n", what, detail);
  } else {
    ++failed;
    printf("FAIL  %s %s: %s\n", what, detail, SDL_GetError());
  }
}

static Uint32 Fnv1a(const Uint8* bytes, size_t count) {
  Uint32 hash = 2166136261u;
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

/* Hashes the pixels row by row in one fixed format, so that pitch padding does not count. */
static Uint32 SurfaceHash(SDL_Surface* surface, int* inked) {
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ABGR8888, 0);
  if (!rgba) return 0;
  Uint32 hash = 2166136261u;
  *inked = 0;
  for (int y = 0; y < rgba->h; ++y) {
    const Uint8* row = (const Uint8*)rgba->pixels + y * rgba->pitch;
    for (int x = 0; x < rgba->w * 4; ++x) hash = (hash ^ row[x]) * 16777619u;
    for (int x = 0; x < rgba->w; ++x) *inked += row[x * 4 + 3] > 127;
  }
  SDL_FreeSurface(rgba);
  return hash;
}

static void CheckPicture(const char* path) {
  char detail[256];
  SDL_Surface* picture = IMG_Load(path);
  if (!picture) {
    Report(0, "png", path);
    return;
  }
  int opaque = 0;
  Uint32 hash = SurfaceHash(picture, &opaque);
  snprintf(detail, sizeof detail, "%s %dx%d opaque=%d hash=%08x", path, picture->w, picture->h,
           opaque, (unsigned)hash);
  Report(picture->w > 0 && opaque > 0, "png", detail);
  SDL_FreeSurface(picture);
}

/* Mix_LoadWAV decodes any format the mixer was built with into the device's sample format. */
static void CheckSound(const char* kind, const char* path) {
  char detail[256];
  Mix_Chunk* chunk = Mix_LoadWAV(path);
  if (!chunk) {
    Report(0, kind, path);
    return;
  }
  int frequency = 0, channels = 0;
  Uint16 format = 0;
  Mix_QuerySpec(&frequency, &format, &channels);
  const Sint16* samples = (const Sint16*)chunk->abuf;
  Uint32 count = chunk->alen / 2, first = count, last = 0;
  int peak = 0;
  for (Uint32 i = 0; i < count; ++i) {
    int magnitude = samples[i] < 0 ? -samples[i] : samples[i];
    if (magnitude > peak) peak = magnitude;
    if (magnitude > 0) {
      if (first == count) first = i;
      last = i;
    }
  }
  /* Silent frames at either end show a decoder that keeps an encoder's padding. */
  double seconds = (double)count / channels / frequency;
  snprintf(detail, sizeof detail, "%s %.3fs silent-head=%u silent-tail=%u peak=%d hash=%08x",
           path, seconds, (unsigned)(first / channels), (unsigned)((count - 1 - last) / channels),
           peak, (unsigned)Fnv1a(chunk->abuf, chunk->alen));
  Report(seconds > 0.1 && peak > 0, kind, detail);
  Mix_FreeChunk(chunk);
}

static void CheckGlyph(const char* font_path) {
  char detail[320];
  TTF_Font* font = TTF_OpenFont(font_path, 32);
  if (!font) {
    Report(0, "glyph", font_path);
    return;
  }
  SDL_Color white = {255, 255, 255, 255};
  SDL_Surface* glyph = TTF_RenderGlyph32_Blended(font, 'Z', white);
  if (!glyph) {
    Report(0, "glyph", "Z");
  } else {
    int inked = 0;
    Uint32 hash = SurfaceHash(glyph, &inked);
    snprintf(detail, sizeof detail, "Z %s %dx%d inked=%d hash=%08x", TTF_FontFaceFamilyName(font),
             glyph->w, glyph->h, inked, (unsigned)hash);
    Report(inked > 20, "glyph", detail);
    SDL_FreeSurface(glyph);
  }
  TTF_CloseFont(font);
}

/* The replay's own checksum and the link's base64url, as the game calls them. */
static void CheckZlibAndSodium(void) {
  const unsigned char digits[] = "123456789";
  Report(crc32(0L, digits, 9) == 0xCBF43926UL, "zlib", "crc32 of 123456789");
  char text[16] = {0};
  Report(sodium_init() >= 0 && sodium_bin2base64(text, sizeof text, digits, 9,
                                                 sodium_base64_VARIANT_URLSAFE_NO_PADDING) &&
             strcmp(text, "MTIzNDU2Nzg5") == 0,
         "sodium", "base64url of 123456789");
}

/* A UTF-8 name written and read back through SDL's file calls (UTF-16 on Windows). */
static void CheckJapaneseFileName(void) {
  const char* path = "smoke-書き込み.txt";
  const char text[] = "時間\n";
  char back[sizeof text] = {0};
  SDL_RWops* out = SDL_RWFromFile(path, "wb");
  int ok = out && SDL_RWwrite(out, text, 1, sizeof text - 1) == sizeof text - 1;
  if (out) SDL_RWclose(out);
  SDL_RWops* in = ok ? SDL_RWFromFile(path, "rb") : NULL;
  ok = in && SDL_RWsize(in) == (Sint64)(sizeof text - 1) &&
       SDL_RWread(in, back, 1, sizeof text - 1) == sizeof text - 1 && memcmp(back, text, sizeof text) == 0;
  if (in) SDL_RWclose(in);
  Report(ok, "utf-8 path", path);
  SDL_RWops* missing = SDL_RWFromFile("グラフィック/無い.png", "rb");
  Report(missing == NULL, "missing file", "グラフィック/無い.png fails cleanly");
  if (missing) SDL_RWclose(missing);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: smoke FONT.ttf (in the folder holding グラフィック and Zorvan音楽)\n");
    return 2;
  }
  /* Headless by default; the environment may still choose another driver. */
  SDL_setenv("SDL_VIDEODRIVER", "dummy", 0);
#ifndef __EMSCRIPTEN__
  /* The dummy driver needs a thread, which the web build has not; the browser's needs none. */
  SDL_setenv("SDL_AUDIODRIVER", "dummy", 0);
#endif

  Report(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) == 0, "init", "SDL video and audio");
  printf("SDL video=%s audio=%s\n", SDL_GetCurrentVideoDriver(), SDL_GetCurrentAudioDriver());
  SDL_Window* window = SDL_CreateWindow("smoke", 0, 0, 640, 480, 0);
  Report(window != NULL, "window", "640x480");
  Report((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) != 0, "init", "SDL_image PNG");
  Report((Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3) & (MIX_INIT_OGG | MIX_INIT_MP3)) ==
             (MIX_INIT_OGG | MIX_INIT_MP3), "init", "SDL_mixer OGG and MP3");
  Report(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) == 0, "init", "audio 44100 Hz stereo");
  Report(TTF_Init() == 0, "init", "SDL_ttf");

  SDL_version linked;
  SDL_GetVersion(&linked);
  const SDL_version* image = IMG_Linked_Version();
  const SDL_version* mixer = Mix_Linked_Version();
  const SDL_version* ttf = TTF_Linked_Version();
  int ft_major = 0, ft_minor = 0, ft_patch = 0;
  TTF_GetFreeTypeVersion(&ft_major, &ft_minor, &ft_patch);
  printf("SDL %d.%d.%d image %d.%d.%d mixer %d.%d.%d ttf %d.%d.%d freetype %d.%d.%d\n",
         linked.major, linked.minor, linked.patch, image->major, image->minor, image->patch,
         mixer->major, mixer->minor, mixer->patch, ttf->major, ttf->minor, ttf->patch, ft_major,
         ft_minor, ft_patch);

  CheckPicture("グラフィック/タイトル.png");
  CheckSound("ogg", "Zorvan音楽/bike1.ogg");
  CheckSound("mp3", "Zorvan音楽/title.mp3");
  CheckSound("wav", "Zorvan音楽/SE/バイク通過.wav");
  CheckGlyph(argv[1]);
  CheckJapaneseFileName();
  CheckZlibAndSodium();

  TTF_Quit();
  Mix_CloseAudio();
  Mix_Quit();
  IMG_Quit();
  if (window) SDL_DestroyWindow(window);
  SDL_Quit();
  printf("smoke: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
