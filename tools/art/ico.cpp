// The .ico container: a directory of entries, then each entry's image.
#include "canvas.hpp"

#include <cstdio>
#include <cstring>

namespace zart {
namespace {

// Writes the low byte first, so every field in the container is little-endian.
void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// Cairo's PNG stream callback: each chunk is appended to the std::string passed as closure, and
// success is always reported.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string png_bytes(const Canvas& c) {
  std::string out;
  cairo_surface_flush(c.surface());
  cairo_surface_write_to_png_stream(c.surface(), append, &out);
  return out;
}

// A BITMAPINFOHEADER of twice the height (colour rows, then the mask's), the colour rows
// bottom-up as straight (not premultiplied) BGRA, then the 1-bit mask, set where see-through.
std::string bitmap_bytes(const Canvas& c) {
  // Pending drawing is flushed before the pixel memory is read directly.
  cairo_surface_flush(c.surface());
  const int w = c.width(), h = c.height();
  const int stride = cairo_image_surface_get_stride(c.surface());
  const unsigned char* data = cairo_image_surface_get_data(c.surface());
  // Mask rows are padded to whole 32-bit words: a width of 48 gives (48 + 31) / 32 * 4 = 8 bytes.
  const int mask_stride = (w + 31) / 32 * 4;
  std::string out;
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(w));
  put32(out, static_cast<std::uint32_t>(2 * h));
  put16(out, 1);   // planes
  put16(out, 32);  // bits a pixel
  put32(out, 0);   // uncompressed
  put32(out, static_cast<std::uint32_t>(w * h * 4 + mask_stride * h));
  for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution and palette: unused
  std::string mask;
  // Rows go out bottom-up, and each mask row is collected alongside its colour row so both keep
  // the same order.
  for (int y = h - 1; y >= 0; --y) {
    std::string bits(static_cast<std::size_t>(mask_stride), '\0');
    for (int x = 0; x < w; ++x) {
      std::uint32_t v;
      // Cairo's ARGB32 pixel is a native 32-bit word with alpha in the top byte, so shifts 0, 8
      // and 16 yield blue, green and red in BGRA order.
      std::memcpy(&v, data + y * stride + 4 * x, 4);
      const unsigned a = v >> 24;
      for (int shift : {0, 8, 16}) {
        const unsigned p = (v >> shift) & 0xff;
        // Undoes premultiplication with rounding: a channel of 64 at alpha 128 gives (16320 + 64)
        // / 128 = 128.
        out += static_cast<char>(a == 0 ? 0 : (p * 255 + a / 2) / a);
      }
      out += static_cast<char>(a);
      // The most significant bit is the leftmost pixel of each byte.
      if (a == 0) bits[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    }
    mask += bits;
  }
  return out + mask;
}

}  // namespace

bool write_ico(const std::string& path, const std::vector<const Canvas*>& images) {
  std::vector<std::string> bodies;
  for (const Canvas* c : images) bodies.push_back(c->width() >= 256 ? png_bytes(*c) : bitmap_bytes(*c));
  std::string out;
  put16(out, 0);
  put16(out, 1);  // an icon, not a cursor
  put16(out, static_cast<unsigned>(images.size()));
  // The first image starts after the 6-byte header and one 16-byte entry per image: three images
  // give 54.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int side = images[i]->width();
    out += static_cast<char>(side >= 256 ? 0 : side);  // 0 stands for 256
    out += static_cast<char>(side >= 256 ? 0 : images[i]->height());
    out += '\0';  // no palette
    out += '\0';
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<std::uint32_t>(bodies[i].size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(bodies[i].size());
  }
  for (const std::string& b : bodies) out += b;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // The file is closed even after a short write, and success needs both the write and the close.
  return std::fclose(f) == 0 && ok;
}

}  // namespace zart
