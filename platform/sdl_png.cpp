// PNG pictures, decoded with libpng straight into the ARGB8888 rows the renderer takes.
// Decoding here rather than through SDL_image lets the header be judged before any pixel
// memory is taken, and keeps libpng's errors for our own message.
#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "platform/sdl_internal.h"

namespace zsdl {
namespace {

struct PngRead {
  SDL_RWops* file = nullptr;
  char message[200] = {};
};

extern "C" void OnPngError(png_structp png, png_const_charp message) {
  auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
  std::snprintf(read->message, sizeof read->message, "%s", message);
  png_longjmp(png, 1);
}

// A damaged chunk that libpng can step over is no business of the player's.
extern "C" void OnPngWarning(png_structp, png_const_charp) {}

extern "C" void ReadPng(png_structp png, png_bytep data, png_size_t length) {
  auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
  if (SDL_RWread(read->file, data, 1, length) != length)
    png_error(png, LoadsStopped() ? "stopped" : "the file ends early");
}

// A surface whose rows are not cleared first: clearing a large picture takes longer than a
// quit may wait, and decoding writes every pixel anyway.
SDL_Surface* NewPictureSurface(int width, int height) {
  const int pitch = width * 4;
  void* pixels = SDL_malloc(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height));
  if (pixels == nullptr) return nullptr;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, pitch,
                                                            SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) {
    SDL_free(pixels);
    return nullptr;
  }
  surface->flags &= ~SDL_PREALLOC;  // the surface owns its rows: SDL_FreeSurface frees them
  return surface;
}

// libpng reports errors by longjmp, so this frame holds nothing with a destructor. On
// failure *surface may hold a partly filled picture for the caller to free.
bool DecodeRows(png_structp png, png_infop info, PngRead& read, int sideLimit,
                SDL_Surface** surface) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (width > static_cast<png_uint_32>(sideLimit) || height > static_cast<png_uint_32>(sideLimit)) {
    std::snprintf(read.message, sizeof read.message,
                  "%lu x %lu pixels, more than the %d x %d a picture may have",
                  static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                  sideLimit, sideLimit);
    return false;
  }
  // Every kind of PNG becomes 8-bit RGBA, then the byte order of ARGB8888.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
  png_set_bgr(png);
#else
  png_set_swap_alpha(png);
#endif
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  *surface = NewPictureSurface(static_cast<int>(width), static_cast<int>(height));
  if (*surface == nullptr) png_error(png, "out of memory");
  auto* pixels = static_cast<png_bytep>((*surface)->pixels);
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      if (LoadsStopped()) png_error(png, "stopped");
      png_read_row(png, pixels + static_cast<std::size_t>(y) * (*surface)->pitch, nullptr);
    }
  }
  return true;
}

}  // namespace

SDL_Surface* DecodePicture(const std::string& path, int sideLimit, std::string* error) {
  PngRead read;
  read.file = OpenAssetFile(path, error);
  if (read.file == nullptr) return nullptr;
  png_byte signature[8] = {};
  if (SDL_RWread(read.file, signature, 1, sizeof signature) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0) {
    SDL_RWclose(read.file);
    *error = "not a PNG picture";
    return nullptr;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, OnPngError, OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  SDL_Surface* surface = nullptr;
  bool ok = false;
  if (info != nullptr) {
    png_set_read_fn(png, &read, ReadPng);
    png_set_sig_bytes(png, sizeof signature);
    ok = DecodeRows(png, info, read, sideLimit, &surface);
  } else {
    std::snprintf(read.message, sizeof read.message, "out of memory");
  }
  png_destroy_read_struct(&png, &info, nullptr);
  SDL_RWclose(read.file);
  if (ok) return surface;
  SDL_FreeSurface(surface);
  *error = read.message;
  return nullptr;
}

}  // namespace zsdl
