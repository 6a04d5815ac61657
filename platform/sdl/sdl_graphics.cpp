// Pictures, drawing and text of the SDL2 back end. Everything draws into the 640x480 back
// buffer (a texture, or the software renderer's own picture); ScreenFlip scales it onto the
// window.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#ifdef ZORVAN_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include "platform/format.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_host.h"

namespace zsdl {
namespace {

// A frame draws fewer than ten strings; one of them (the race time) is new every frame.
constexpr std::size_t kTextCacheLimit = 64;
constexpr int kTextLineHeight = 16;

bool Drawing() { return S().initialised && S().renderer != nullptr; }

// A frame no display will show draws nothing; what it sets (blend mode, loads) still counts.
bool Unseen() { return S().frameUnseen; }

// Colour and alpha modulation for the current blend mode: additive draws scale the source
// by param through the alpha channel, which SDL's additive mode multiplies in.
Uint8 BlendAlpha() {
  const State& s = S();
  if (s.blendMode == DX_BLENDMODE_NOBLEND) return 255;
  const int p = s.blendParam < 0 ? 0 : (s.blendParam > 255 ? 255 : s.blendParam);
  return static_cast<Uint8>(p);
}

// An opaque picture for the software renderer's own screen comes in the screen's format, so
// that drawing it copies its rows as they are instead of converting every pixel.
SDL_Texture* UploadSurface(SDL_Surface* surface, bool opaque = false) {
  const State& s = S();
  SDL_Surface* converted = nullptr;
  if (opaque && s.screen != nullptr && surface->format->format != s.screen->format->format)
    converted = SDL_ConvertSurfaceFormat(surface, s.screen->format->format, 0);
  SDL_Texture* texture =
      SDL_CreateTextureFromSurface(s.renderer, converted != nullptr ? converted : surface);
  SDL_FreeSurface(converted);
  if (texture != nullptr) SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
  return texture;
}

// Blending a picture without a transparent pixel gives what copying it gives, at more cost.
bool Blends(const Picture& p, int trans) { return trans != FALSE && !p.opaque; }

// A picture copied onto the box from (left, top) to (right, bottom) leaves nothing of what
// was there before: the box holds the whole screen and every pixel is written as it is.
bool CoversScreen(const Picture& p, int trans, int left, int top, int right, int bottom) {
  return S().blendMode == DX_BLENDMODE_NOBLEND && (p.opaque || trans == FALSE) && left <= 0 &&
         top <= 0 && right >= kScreenWidth && bottom >= kScreenHeight;
}

// Makes `p` the picture a decoded surface holds, taking the surface. False, with SDL's reason,
// when the renderer cannot take it: such a picture would never be drawn, so it is missing.
bool AdoptPicture(Picture& p, const std::string& path, SDL_Surface* surface, bool opaque) {
  p.path = path;
  p.opaque = opaque;
  p.width = surface->w;
  p.height = surface->h;
  p.texture = UploadSurface(surface, opaque);
  SDL_FreeSurface(surface);
  return p.texture != nullptr;
}

int NewPictureHandle() {
  State& s = S();
  s.pictures.emplace_back();
  return MakeHandle(kPictureTag, s.pictures.size() - 1);
}

void ClearTextCache() {
  State& s = S();
  for (auto& [text, entry] : s.textCache) SDL_DestroyTexture(entry.texture);
  s.textCache.clear();
  s.textLru.clear();
}

const TextEntry* TextTexture(const std::string& text) {
  State& s = S();
  auto found = s.textCache.find(text);
  if (found != s.textCache.end()) {
    s.textLru.splice(s.textLru.begin(), s.textLru, found->second.lru);
    return &found->second;
  }
  // Rendered white; DrawString tints it with colour modulation, so one entry serves all colours.
  SDL_Surface* surface = TTF_RenderUTF8_Blended(s.font, text.c_str(), SDL_Color{255, 255, 255, 255});
  if (surface == nullptr) return nullptr;
  SDL_Texture* texture = UploadSurface(surface);
  TextEntry entry;
  entry.width = surface->w;
  entry.height = surface->h;
  SDL_FreeSurface(surface);
  if (texture == nullptr) return nullptr;
  entry.texture = texture;
  if (s.textCache.size() >= kTextCacheLimit) {
    const std::string& oldest = s.textLru.back();
    auto victim = s.textCache.find(oldest);
    SDL_DestroyTexture(victim->second.texture);
    s.textCache.erase(victim);
    s.textLru.pop_back();
  }
  s.textLru.push_front(text);
  entry.lru = s.textLru.begin();
  return &s.textCache.emplace(text, entry).first->second;
}

std::string FindFontFile() {
#ifdef ZORVAN_HAVE_FONTCONFIG
  std::string file;
  if (FcInit()) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans Mono:spacing=mono"));
    if (pattern != nullptr) {
      FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult result = FcResultNoMatch;
      FcPattern* match = FcFontMatch(nullptr, pattern, &result);
      FcChar8* path = nullptr;
      if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
        file = reinterpret_cast<const char*>(path);
      }
      if (match != nullptr) FcPatternDestroy(match);
      FcPatternDestroy(pattern);
    }
    // Nothing else asks fontconfig anything: its configuration and caches can go.
    FcFini();
  }
  if (!file.empty()) return file;
#endif
  // A copy beside the executable, for machines without fontconfig.
  std::string beside;
  if (char* base = SDL_GetBasePath()) {
    beside = std::string(base) + "DejaVuSansMono.ttf";
    SDL_free(base);
  }
  return beside;
}

void DrawTexture(SDL_Texture* texture, int w, int h, int x, int y, bool trans) {
  ApplyTextureBlend(texture, trans);
  const SDL_Rect dst{x, y, w, h};
  SDL_RenderCopy(S().renderer, texture, nullptr, &dst);
}

}  // namespace

void ApplyTextureBlend(SDL_Texture* texture, bool trans) {
  const State& s = S();
  if (s.blendMode == DX_BLENDMODE_ADD) {
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_ADD);
    SDL_SetTextureAlphaMod(texture, BlendAlpha());
  } else if (s.blendMode == DX_BLENDMODE_ALPHA) {
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);  // an opaque picture blends too
    SDL_SetTextureAlphaMod(texture, BlendAlpha());
  } else {
    SDL_SetTextureBlendMode(texture, trans ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_SetTextureAlphaMod(texture, 255);
  }
  SDL_SetTextureColorMod(texture, 255, 255, 255);
}

void FlushClear() {
  State& s = S();
  if (!s.clearPending) return;
  s.clearPending = false;
  SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  SDL_RenderClear(s.renderer);
}

bool CreateBackBuffer() {
  State& s = S();
  if (s.backBuffer != nullptr) SDL_DestroyTexture(s.backBuffer);
  s.backBuffer = nullptr;
  if (s.screen != nullptr) {  // the software renderer's own picture is the back buffer
    SDL_SetRenderTarget(s.renderer, nullptr);
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    return true;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(s.renderer, &info);
  if ((info.flags & SDL_RENDERER_TARGETTEXTURE) != 0 && !WindowIsTheScreen()) {
    s.backBuffer = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_TARGET, kScreenWidth, kScreenHeight);
  }
  if (s.backBuffer != nullptr) {
    SDL_SetTextureScaleMode(s.backBuffer, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(s.backBuffer, SDL_BLENDMODE_NONE);
    SDL_SetRenderTarget(s.renderer, s.backBuffer);
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    return true;
  }
  // No render targets: draw straight to the window, scaled by the renderer's logical size.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_RenderSetLogicalSize(s.renderer, kScreenWidth, kScreenHeight);
  return false;
}

bool IsOpaque(const SDL_Surface* argb) {
  for (int y = 0; y < argb->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(argb->pixels) +
                                                      y * argb->pitch);
    for (int x = 0; x < argb->w; ++x)
      if ((row[x] >> 24) != 0xFF) return false;
  }
  return true;
}

int PictureSideLimit() {
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(S().renderer, &info);
  int limit = kPictureSideLimit;
  if (info.max_texture_width > 0) limit = std::min(limit, info.max_texture_width);
  if (info.max_texture_height > 0) limit = std::min(limit, info.max_texture_height);
  return limit;
}

void ReleaseTextures() {
  State& s = S();
  ClearTextCache();
  for (Picture& p : s.pictures) {
    if (p.texture == nullptr) continue;
    SDL_DestroyTexture(p.texture);
    p.texture = nullptr;
    p.remake = true;
  }
  if (s.backBuffer != nullptr) SDL_DestroyTexture(s.backBuffer);
  s.backBuffer = nullptr;
}

void RemakeTextures(std::vector<SDL_Surface*> decoded) {
  State& s = S();
  for (std::size_t i = 0; i < s.pictures.size(); ++i) {
    Picture& p = s.pictures[i];
    SDL_Surface* surface = i < decoded.size() ? std::exchange(decoded[i], nullptr) : nullptr;
    if (p.remake) {
      p.remake = false;
      std::string error;
      if (surface == nullptr) surface = DecodePicture(p.path, s.pictureSideLimit, &error);
      if (surface != nullptr) p.texture = UploadSurface(surface, p.opaque);
    }
    if (surface != nullptr) SDL_FreeSurface(surface);
  }
  for (SDL_Surface* left : decoded) SDL_FreeSurface(left);
}

void RecreateTextures() {
  ReleaseTextures();
  RemakeTextures();
  CreateBackBuffer();
}

void FreeGraphics() {
  State& s = S();
  ClearTextCache();
  for (Picture& p : s.pictures) {
    if (p.texture != nullptr) SDL_DestroyTexture(p.texture);
  }
  s.pictures.clear();
  if (s.backBuffer != nullptr) SDL_DestroyTexture(s.backBuffer);
  s.backBuffer = nullptr;
}

Picture* FindPicture(int handle) { return FindByHandle(S().pictures, handle, kPictureTag); }

void FinishPictureLoad(LoadJob& job) {
  State& s = S();
  if (static_cast<std::size_t>(job.index) >= s.pictures.size()) {
    if (job.surface != nullptr) SDL_FreeSurface(job.surface);
    return;
  }
  Picture& p = s.pictures[static_cast<std::size_t>(job.index)];
  p.pending = false;
  if (job.surface == nullptr) return;
  if (!AdoptPicture(p, job.path, job.surface, job.opaque)) {
    job.ok = false;
    job.error = SDL_GetError();
  }
  job.surface = nullptr;
}

// fontconfig reads its whole configuration and caches to name one file: on a thread of its
// own beside the window's creation, which keeps the main thread busy far longer, it costs
// the start no time. Without fontconfig the lookup is a path, found when it is wanted.
void StartFontSearch() {
#ifdef ZORVAN_HAVE_FONTCONFIG
  S().fontFile = std::async(std::launch::async, FindFontFile);
#else
  S().fontFile = std::async(std::launch::deferred, FindFontFile);
#endif
}

bool OpenFont() {
  State& s = S();
  if (TTF_Init() != 0) return false;
  const std::string file = s.fontFile.valid() ? s.fontFile.get() : FindFontFile();
  if (file.empty()) return false;
  // The largest point size whose line fits the 16-pixel text line, on one open face.
  TTF_Font* font = TTF_OpenFont(file.c_str(), kTextLineHeight);
  if (font == nullptr) return false;
  for (int points = kTextLineHeight; points >= 6; --points) {
    if (TTF_SetFontSize(font, points) != 0) break;
    if (TTF_FontHeight(font) <= kTextLineHeight) {
      s.font = font;
      return true;
    }
  }
  TTF_CloseFont(font);
  return false;
}

void CloseFont() {
  State& s = S();
  ClearTextCache();
  if (s.font != nullptr) TTF_CloseFont(s.font);
  s.font = nullptr;
  TTF_Quit();
}

}  // namespace zsdl

using namespace zsdl;

int SetDrawScreen(int screen) { return screen == DX_SCREEN_BACK ? 0 : -1; }

int ClearDrawScreen() {
  if (!Drawing()) return -1;
  S().justFlipped = false;
  if (Unseen()) return 0;
  S().clearPending = true;
  return 0;
}

unsigned int GetColor(int red, int green, int blue) {
  auto clamp = [](int v) { return static_cast<unsigned int>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  return clamp(red) << 16 | clamp(green) << 8 | clamp(blue);
}

int DrawGraph(int x, int y, int graphHandle, int trans) {
  Picture* p = FindPicture(graphHandle);
  if (!Drawing() || p == nullptr) return -1;
  S().justFlipped = false;
  if (p->texture == nullptr) return p->pending ? 0 : -1;
  if (Unseen()) return 0;
  if (!CoversScreen(*p, trans, x, y, x + p->width, y + p->height)) FlushClear();
  S().clearPending = false;
  DrawTexture(p->texture, p->width, p->height, x, y, Blends(*p, trans));
  return 0;
}

int DrawRotaGraph(int x, int y, double scale, double angle, int graphHandle, int trans,
                  int turn) {
  Picture* p = FindPicture(graphHandle);
  if (!Drawing() || p == nullptr) return -1;
  S().justFlipped = false;
  if (p->texture == nullptr) return p->pending ? 0 : -1;
  if (Unseen()) return 0;
  FlushClear();
  const double w = p->width * scale;
  const double h = p->height * scale;
  const SDL_FRect dst{static_cast<float>(x - w / 2), static_cast<float>(y - h / 2),
                      static_cast<float>(w), static_cast<float>(h)};
  // Turned, the corners around the picture are transparent even when the picture is not.
  ApplyTextureBlend(p->texture, angle == 0.0 ? Blends(*p, trans) : trans != FALSE);
  SDL_RenderCopyExF(S().renderer, p->texture, nullptr, &dst, angle * 180.0 / std::numbers::pi,
                    nullptr, turn != FALSE ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
  return 0;
}

int DrawModiGraph(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                  int graphHandle, int trans) {
  Picture* p = FindPicture(graphHandle);
  if (!Drawing() || p == nullptr) return -1;
  S().justFlipped = false;
  if (p->texture == nullptr) return p->pending ? 0 : -1;
  if (Unseen()) return 0;
  const bool box = x1 == x4 && x2 == x3 && y1 == y2 && y3 == y4;
  if (!box || !CoversScreen(*p, trans, x1, y1, x2, y3)) FlushClear();
  S().clearPending = false;
  ApplyTextureBlend(p->texture, Blends(*p, trans));
  const SDL_Color white{255, 255, 255, 255};
  auto vertex = [&](int x, int y, float u, float v) {
    return SDL_Vertex{SDL_FPoint{static_cast<float>(x), static_cast<float>(y)}, white,
                      SDL_FPoint{u, v}};
  };
  const SDL_Vertex corners[4] = {vertex(x1, y1, 0, 0), vertex(x2, y2, 1, 0),
                                 vertex(x3, y3, 1, 1), vertex(x4, y4, 0, 1)};
  const int indices[6] = {0, 1, 2, 0, 2, 3};
  SDL_RenderGeometry(S().renderer, p->texture, corners, 4, indices, 6);
  return 0;
}

int DrawBox(int x1, int y1, int x2, int y2, unsigned int color, int fill) {
  if (!Drawing()) return -1;
  State& s = S();
  s.justFlipped = false;
  if (Unseen()) return 0;
  const int left = x1 < x2 ? x1 : x2;
  const int top = y1 < y2 ? y1 : y2;
  const int w = (x1 < x2 ? x2 : x1) - left;
  const int h = (y1 < y2 ? y2 : y1) - top;
  if (w <= 0 || h <= 0) return 0;
  FlushClear();
  SDL_SetRenderDrawBlendMode(s.renderer, s.blendMode == DX_BLENDMODE_ADD     ? SDL_BLENDMODE_ADD
                                         : s.blendMode == DX_BLENDMODE_ALPHA ? SDL_BLENDMODE_BLEND
                                                                             : SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(s.renderer, static_cast<Uint8>(color >> 16), static_cast<Uint8>(color >> 8),
                         static_cast<Uint8>(color), BlendAlpha());
  if (fill != FALSE || w <= 2 || h <= 2) {
    const SDL_Rect box{left, top, w, h};
    SDL_RenderFillRect(s.renderer, &box);
    return 0;
  }
  // Four strips that never overlap, so additive outlines do not double at the corners.
  const SDL_Rect sides[4] = {{left, top, w, 1},
                             {left, top + h - 1, w, 1},
                             {left, top + 1, 1, h - 2},
                             {left + w - 1, top + 1, 1, h - 2}};
  SDL_RenderFillRects(s.renderer, sides, 4);
  return 0;
}

int SetDrawBlendMode(int blendMode, int param) {
  if (blendMode != DX_BLENDMODE_NOBLEND && blendMode != DX_BLENDMODE_ADD &&
      blendMode != DX_BLENDMODE_ALPHA)
    return -1;
  S().blendMode = blendMode;
  S().blendParam = param;
  return 0;
}

int DrawString(int x, int y, const char* text, unsigned int color, unsigned int edgeColor) {
  if (!Drawing() || text == nullptr) return -1;
  State& s = S();
  s.justFlipped = false;
  if (s.font == nullptr || *text == '\0' || Unseen()) return 0;
  const TextEntry* entry = TextTexture(text);
  if (entry == nullptr) return 0;
  FlushClear();
  SDL_Texture* texture = entry->texture;
  auto draw = [&](int dx, int dy, unsigned int c) {
    ApplyTextureBlend(texture, true);
    SDL_SetTextureColorMod(texture, static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8),
                           static_cast<Uint8>(c));
    const SDL_Rect dst{x + dx, y + dy, entry->width, entry->height};
    SDL_RenderCopy(s.renderer, texture, nullptr, &dst);
  };
  // An edge colour of 0 means no edge: black outlines are asked for by no caller.
  if (edgeColor != 0) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx != 0 || dy != 0) draw(dx, dy, edgeColor);
  }
  draw(0, 0, color);
  return 0;
}

int DrawFormattedText(int x, int y, unsigned int color, const std::string& text) {
  return DrawString(x, y, text.c_str(), color);
}

int LoadGraph(const char* fileName, int /*notUse3DFlag*/) {
  State& s = S();
  if (!s.initialised || fileName == nullptr) return -1;
  if (s.asyncLoads) {
    const int handle = NewPictureHandle();
    s.pictures.back().pending = true;
    SubmitLoad(true, handle, fileName);
    return handle;
  }
  std::string error;
  SDL_Surface* surface = DecodePicture(fileName, s.pictureSideLimit, &error);
  if (surface == nullptr) {
    ReportLoadFailure(fileName, error);
    return -1;
  }
  Picture picture;
  if (!AdoptPicture(picture, fileName, surface, IsOpaque(surface))) {
    ReportLoadFailure(fileName, SDL_GetError());
    return -1;
  }
  const int handle = NewPictureHandle();
  s.pictures.back() = std::move(picture);
  return handle;
}
