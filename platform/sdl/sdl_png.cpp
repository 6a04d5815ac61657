// PNG pictures: the header's size is judged before SDL_image takes any pixel memory, since a
// small file may claim any size; the decode then reads through the stoppable asset file.
#include <SDL_image.h>

#include <cstdio>
#include <cstring>

#include "platform/sdl/sdl_internal.h"

namespace zsdl {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Why the PNG whose first bytes these are must not be decoded, or empty when it may be.
std::string JudgeHeader(SDL_RWops* file, int sideLimit) {
  // Signature, then the IHDR chunk: its length, its name, width and height.
  unsigned char header[24] = {};
  if (SDL_RWread(file, header, 1, sizeof header) != sizeof header ||
      std::memcmp(header, kSignature, sizeof kSignature) != 0)
    return LoadsStopped() ? "stopped" : "not a PNG picture";
  if (std::memcmp(header + 12, "IHDR", 4) != 0) return "a PNG picture without its header";
  const std::uint32_t width = BigEndian(header + 16, 4);
  const std::uint32_t height = BigEndian(header + 20, 4);
  if (width == 0 || height == 0) return "a PNG picture with no pixels";
  const auto limit = static_cast<std::uint32_t>(sideLimit);
  if (width <= limit && height <= limit) return {};
  char why[120];
  std::snprintf(why, sizeof why, "%lu x %lu pixels, more than the %d x %d a picture may have",
                static_cast<unsigned long>(width), static_cast<unsigned long>(height), sideLimit,
                sideLimit);
  return why;
}

}  // namespace

SDL_Surface* DecodePicture(const std::string& path, int sideLimit, std::string* error) {
  SDL_RWops* file = OpenAssetFile(path, error);
  if (file == nullptr) return nullptr;
  *error = JudgeHeader(file, sideLimit);
  if (!error->empty() || SDL_RWseek(file, 0, RW_SEEK_SET) != 0) {
    if (error->empty()) *error = SDL_GetError();
    SDL_RWclose(file);
    return nullptr;
  }
  SDL_Surface* loaded = IMG_LoadTyped_RW(file, SDL_TRUE, "PNG");
  if (loaded == nullptr) {
    *error = LoadsStopped() ? "stopped" : IMG_GetError();
    return nullptr;
  }
  // Every kind of PNG is drawn from the same layout.
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (argb == nullptr) *error = SDL_GetError();
  return argb;
}

}  // namespace zsdl
