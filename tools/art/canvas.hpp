// Small helpers over Cairo shared by every picture: colours, surfaces, outlined shapes.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zart {

struct Rgb {
  double r, g, b;
};

constexpr Rgb hex(std::uint32_t v) {
  return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}

constexpr Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// One palette for the whole game so road, sprites and title read as one set.
namespace pal {
inline constexpr Rgb ink = hex(0x1c1433);
inline constexpr Rgb white = hex(0xfff8ee);
inline constexpr Rgb red = hex(0xe8343a);
inline constexpr Rgb red_dark = hex(0x9c1430);
inline constexpr Rgb red_light = hex(0xff7a6b);
inline constexpr Rgb yellow = hex(0xffd23f);
inline constexpr Rgb yellow_light = hex(0xfff3a0);
inline constexpr Rgb orange = hex(0xff8a2f);
inline constexpr Rgb teal = hex(0x23b7d0);
inline constexpr Rgb teal_dark = hex(0x136c8c);
inline constexpr Rgb teal_light = hex(0x8ef0ff);
inline constexpr Rgb navy = hex(0x2b2d5c);
inline constexpr Rgb violet = hex(0x9d6bff);
inline constexpr Rgb violet_dark = hex(0x5a35a8);
inline constexpr Rgb violet_light = hex(0xd6c2ff);
inline constexpr Rgb pink = hex(0xff8fb8);
inline constexpr Rgb grass = hex(0x45a83a);
inline constexpr Rgb grass_light = hex(0x5cc145);
inline constexpr Rgb grass_dark = hex(0x2f7d2e);
inline constexpr Rgb asphalt = hex(0x55586a);
inline constexpr Rgb asphalt_dark = hex(0x4b4e5f);
inline constexpr Rgb chrome_dark = hex(0x5d6478);
inline constexpr Rgb chrome = hex(0xc9d3e3);
inline constexpr Rgb tyre = hex(0x24222c);
}  // namespace pal

inline void set(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

inline void stop(cairo_pattern_t* p, double at, Rgb c, double a = 1.0) {
  cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, a);
}

// Owns one ARGB surface and its context for the life of a drawing function.
class Canvas {
 public:
  Canvas(int w, int h)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr_(cairo_create(surface_)) {
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_BEST);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
  }
  ~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() const { return cr_; }
  cairo_surface_t* surface() const { return surface_; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  bool write(const std::string& path) const {
    cairo_surface_flush(surface_);
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// A Windows icon holding the canvases, each square and at most 256 wide: the largest as a
// PNG, the rest as 32-bit bitmaps, as Windows' own icons hold them.
bool write_ico(const std::string& path, const std::vector<const Canvas*>& images);

// Fill the current path with the current source, then stroke it in ink: the house style.
inline void fill_outline(cairo_t* cr, double width = 2.0, Rgb line = pal::ink) {
  cairo_fill_preserve(cr);
  set(cr, line);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

inline void fill_pattern_outline(cairo_t* cr, cairo_pattern_t* p, double width = 2.0, Rgb line = pal::ink) {
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
  fill_outline(cr, width, line);
}

inline void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 6.283185307179586);
  cairo_close_path(cr);
  cairo_restore(cr);
}

inline void circle(cairo_t* cr, double cx, double cy, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 6.283185307179586);
  cairo_close_path(cr);
}

inline void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  const double pi = 3.141592653589793;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
  cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

// A stroked limb with an ink rim: a wide ink stroke under a narrower coloured one.
inline void limb(cairo_t* cr, Rgb c, double width, double outline = 2.0) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  set(cr, pal::ink);
  cairo_set_line_width(cr, width + 2 * outline);
  cairo_stroke_preserve(cr);
  set(cr, c);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

// A four-pointed twinkle, the sparkle used on pickups and the title.
inline void sparkle(cairo_t* cr, double cx, double cy, double r, Rgb c, double a = 1.0) {
  const double w = r * 0.22;
  cairo_move_to(cr, cx, cy - r);
  cairo_curve_to(cr, cx + w, cy - w, cx + w, cy - w, cx + r, cy);
  cairo_curve_to(cr, cx + w, cy + w, cx + w, cy + w, cx, cy + r);
  cairo_curve_to(cr, cx - w, cy + w, cx - w, cy + w, cx - r, cy);
  cairo_curve_to(cr, cx - w, cy - w, cx - w, cy - w, cx, cy - r);
  cairo_close_path(cr);
  set(cr, c, a);
  cairo_fill(cr);
}

// Deterministic scatter for grain, flowers and stars: same numbers on every run and machine.
class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : s_(seed) {}
  double next() {
    s_ = s_ * 1664525u + 1013904223u;
    return (s_ >> 8) / 16777216.0;
  }
  double range(double lo, double hi) { return lo + (hi - lo) * next(); }

 private:
  std::uint32_t s_;
};

}  // namespace zart
