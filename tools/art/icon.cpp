// The desktop icon: the rider riding off down the road under the title's sunset sky.
#include "pictures.hpp"

namespace zart {
namespace {

constexpr double kHorizon = 150;

// A band up the middle of the road, from the bottom edge to the horizon, with its half
// widths at the two ends.
void road_strip(cairo_t* cr, double bottom, double top, Rgb c) {
  cairo_move_to(cr, 128 - bottom, 256);
  cairo_line_to(cr, 128 - top, kHorizon);
  cairo_line_to(cr, 128 + top, kHorizon);
  cairo_line_to(cr, 128 + bottom, 256);
  cairo_close_path(cr);
  set(cr, c);
  cairo_fill(cr);
}

}  // namespace

std::unique_ptr<Canvas> icon(int size) {
  auto canvas = std::make_unique<Canvas>(size, size);
  cairo_t* cr = canvas->cr();
  // Drawn on a 256 grid whatever the size, so every size is the same picture.
  cairo_scale(cr, size / 256.0, size / 256.0);
  rounded_rect(cr, 4, 4, 248, 248, 48);
  cairo_clip_preserve(cr);
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 4, 0, kHorizon);
  stop(sky, 0, hex(0x3c1a6e));
  stop(sky, 0.6, hex(0xb23a86));
  stop(sky, 1, hex(0xff9a5a));
  cairo_set_source(cr, sky);
  cairo_pattern_destroy(sky);
  cairo_fill(cr);
  cairo_rectangle(cr, 0, kHorizon, 256, 256 - kHorizon);
  set(cr, hex(0x2a0f4a));
  cairo_fill(cr);
  road_strip(cr, 108, 10, pal::asphalt);
  road_strip(cr, 4, 1, pal::yellow);  // the centre line
  cairo_translate(cr, 128, 238);
  cairo_scale(cr, 1.55, 1.55);
  draw_rider(cr, 0);
  return canvas;
}

}  // namespace zart
