// The title screen and the little framed face that sometimes pops up on it.
#include "pictures.hpp"

#include <cmath>

namespace zart {
namespace {

// Y of the horizon. The sky, sun glow and mountains are drawn above it, and the ground runs from
// here down to the canvas bottom at 480, so the ground is 180 px tall.
constexpr double kHorizon = 300;
// X of the vanishing point, the middle of the 640 px width. The grid rays, the road, the kerbs,
// the dashes and the glare all converge here.
constexpr double kVanishX = 320;

// Fills the band above the horizon with a four-stop gradient, then scatters 90 stars and four
// hand-placed sparkles. Stars fade with height, so they are bright at the top and dim near y 200.
void sky(cairo_t* cr) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, kHorizon);
  stop(p, 0, hex(0x120a2e));
  stop(p, 0.45, hex(0x3c1a6e));
  stop(p, 0.75, hex(0xb23a86));
  stop(p, 1, hex(0xff9a5a));
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
  cairo_rectangle(cr, 0, 0, 640, kHorizon);
  cairo_fill(cr);
  // A fixed seed gives the same star field on every render.
  Lcg rng(23);
  for (int i = 0; i < 90; ++i) {
    const double x = rng.range(0, 640), y = rng.range(0, 200), r = rng.range(0.5, 1.6);
    // Alpha falls with height. At y 0 it is 0.9, at y 110 it is 0.45, and at y 200 it is about
    // 0.08.
    const double a = 0.9 * (1.0 - y / 220.0);
    circle(cr, x, y, r);
    set(cr, pal::white, a);
    cairo_fill(cr);
  }
  sparkle(cr, 70, 46, 9, pal::white, 0.9);
  sparkle(cr, 566, 34, 7, pal::yellow_light, 0.9);
  sparkle(cr, 604, 130, 5, pal::white, 0.8);
  sparkle(cr, 120, 150, 5, pal::teal_light, 0.8);
}

// A striped sunset sun, sliced wider toward the horizon.
void sun(cairo_t* cr) {
  // The centre sits 4 px above the horizon. The lower half of the disc is painted over later by
  // the mountains and the ground.
  const double cx = kVanishX, cy = kHorizon - 4, r = 118;
  // Drawing into a group keeps the CLEAR operator confined to the sun. Without the group it would
  // punch the stripes through the sky as well. Popping the group also undoes the operator change,
  // because push_group saves the cairo state.
  cairo_push_group(cr);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, cy - r, 0, cy);
  stop(p, 0, hex(0xfff27a));
  stop(p, 0.5, hex(0xffb23c));
  stop(p, 1, hex(0xff4f6a));
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
  circle(cr, cx, cy, r);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  // Stripes start 0.42 r above the centre, about y 246. Each stripe is taller than the last (2,
  // 3.6, 5.2 … 11.6 px) and each gap is shorter (10, 9.4, 8.8 …), so the slices widen toward the
  // horizon.
  double y = cy - r * 0.42;
  for (int i = 0; i < 7; ++i) {
    const double h = 2.0 + i * 1.6;
    cairo_rectangle(cr, cx - r, y, 2 * r, h);
    y += h + 10.0 - i * 0.6;
  }
  cairo_fill(cr);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  // The glow is a ring from 0.9 r to 1.6 r that fades from alpha 0.35 to 0. The rectangle keeps it
  // within the sky band.
  cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, r * 0.9, cx, cy, r * 1.6);
  stop(glow, 0, hex(0xff8a5a), 0.35);
  stop(glow, 1, hex(0xff8a5a), 0);
  cairo_set_source(cr, glow);
  cairo_pattern_destroy(glow);
  cairo_rectangle(cr, 0, 0, 640, kHorizon);
  cairo_fill(cr);
}

// Two ridges are drawn back to front. The back one is higher and paler (base 246), and the front
// one is lower and darker (base 270), so the front ridge overlaps the back.
void mountains(cairo_t* cr) {
  struct Range {
    Rgb fill, rim;
    double base, amp, freq, phase;
  };
  // base is the ridge's lowest y, amp its height, freq the radians per pixel, and phase the
  // offset.
  static constexpr Range ranges[] = {
      {hex(0x4a1e6e), hex(0xff7ab0), 246, 26, 0.021, 0.7},
      {hex(0x2a1046), hex(0xc05cff), 270, 18, 0.033, 2.1},
  };
  for (const auto& rg : ranges) {
    cairo_move_to(cr, 0, kHorizon);
    // Samples every 8 px, which gives 81 points from x 0 to 640 inclusive.
    for (int x = 0; x <= 640; x += 8) {
      const double t = x * rg.freq + rg.phase;
      // The weighted sum stays within 0..1, so the ridge lies between base - amp and base. For
      // example, the back range spans y 220 to 246.
      const double y = rg.base - rg.amp * (0.6 * std::fabs(std::sin(t)) + 0.4 * std::fabs(std::sin(t * 2.3 + 1.0)));
      cairo_line_to(cr, x, y);
    }
    // Closing down to the horizon makes the fill cover everything between the ridge and the
    // horizon.
    cairo_line_to(cr, 640, kHorizon);
    cairo_close_path(cr);
    set(cr, rg.fill);
    cairo_fill_preserve(cr);
    set(cr, rg.rim, 0.7);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
  }
}

void ground(cairo_t* cr) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, kHorizon, 0, 480);
  stop(p, 0, hex(0x2a0f4a));
  stop(p, 1, hex(0x0c0620));
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
  cairo_rectangle(cr, 0, kHorizon, 640, 180);
  cairo_fill(cr);
  // Neon grid: rays from the vanishing point, rows closing up toward the horizon.
  for (int i = -16; i <= 16; ++i) {
    cairo_move_to(cr, kVanishX, kHorizon);
    cairo_line_to(cr, kVanishX + i * 90.0, 480);
  }
  for (int j = 1; j < 14; ++j) {
    // Rows follow 1/(15-j), rescaled so that j = 14 would land on the bottom edge. For example, j
    // = 1 gives y ≈ 300.9 and j = 13 gives y ≈ 383.6, so the rows crowd toward the horizon.
    const double y = kHorizon + 180.0 * (1.0 / (15 - j) - 1.0 / 15) / (1.0 - 1.0 / 15) * 1.0;
    cairo_move_to(cr, 0, y);
    cairo_line_to(cr, 640, y);
  }
  set(cr, hex(0xff4fd8), 0.45);
  cairo_set_line_width(cr, 1.2);
  // One stroke draws both the rays and the rows, because they share a single accumulated path.
  cairo_stroke(cr);
  // The road itself: kerbs, asphalt, dashes, all converging on the sun.
  auto trap = [&](double a, double b) {
    cairo_move_to(cr, kVanishX + a * 4, kHorizon);
    cairo_line_to(cr, kVanishX + b * 4, kHorizon);
    cairo_line_to(cr, kVanishX + b * 200, 480);
    cairo_line_to(cr, kVanishX + a * 200, 480);
    cairo_close_path(cr);
  };
  // The white strip is 1.3 half-widths across. Once the asphalt at 1.15 covers its middle, only a
  // white band stays visible at each side, and this band is where the kerb blocks go.
  trap(-1.3, 1.3);
  set(cr, pal::white);
  cairo_fill(cr);
  // Red kerb blocks, spaced in perspective.
  for (int j = 0; j < 12; j += 2) {
    const double d0 = 1.0 / (1 + j * 0.5), d1 = 1.0 / (1 + (j + 1) * 0.5);
    const double y0 = kHorizon + 180 * d0, y1 = kHorizon + 180 * d1;
    for (int s = -1; s <= 1; s += 2) {
      // The 4 + 196 d form matches the trapezoid's edges, so each block sits exactly between the
      // 1.15 and 1.3 lines of the white strip.
      const double xa0 = kVanishX + s * 1.15 * (4 + 196 * d0), xb0 = kVanishX + s * 1.3 * (4 + 196 * d0);
      const double xa1 = kVanishX + s * 1.15 * (4 + 196 * d1), xb1 = kVanishX + s * 1.3 * (4 + 196 * d1);
      cairo_move_to(cr, xa0, y0);
      cairo_line_to(cr, xb0, y0);
      cairo_line_to(cr, xb1, y1);
      cairo_line_to(cr, xa1, y1);
      cairo_close_path(cr);
    }
  }
  set(cr, pal::red);
  cairo_fill(cr);
  trap(-1.15, 1.15);
  cairo_pattern_t* a = cairo_pattern_create_linear(0, kHorizon, 0, 480);
  stop(a, 0, hex(0x8a6a9a));
  stop(a, 0.2, hex(0x4a4a66));
  stop(a, 1, hex(0x2e2e44));
  cairo_set_source(cr, a);
  cairo_pattern_destroy(a);
  cairo_fill(cr);
  // The dashes sit at 0.4 of the half-width on each side. The 0.7 step makes them shrink faster
  // than the kerb blocks. Their width is 2% of the local half-width, so the nearest dash is 8 px
  // wide.
  for (int j = 0; j < 12; j += 2) {
    const double d0 = 1.0 / (1 + j * 0.7), d1 = 1.0 / (1 + (j + 1) * 0.7);
    for (int s = -1; s <= 1; s += 2) {
      const double w0 = 0.02 * (4 + 196 * d0), w1 = 0.02 * (4 + 196 * d1);
      const double c0 = kVanishX + s * 0.4 * (4 + 196 * d0), c1 = kVanishX + s * 0.4 * (4 + 196 * d1);
      cairo_move_to(cr, c0 - w0, kHorizon + 180 * d0);
      cairo_line_to(cr, c0 + w0, kHorizon + 180 * d0);
      cairo_line_to(cr, c1 + w1, kHorizon + 180 * d1);
      cairo_line_to(cr, c1 - w1, kHorizon + 180 * d1);
      cairo_close_path(cr);
    }
  }
  set(cr, pal::yellow, 0.9);
  cairo_fill(cr);
  // Sun glare on the wet-looking asphalt near the horizon.
  cairo_pattern_t* g = cairo_pattern_create_radial(kVanishX, kHorizon, 0, kVanishX, kHorizon, 120);
  stop(g, 0, hex(0xffb060), 0.6);
  stop(g, 1, hex(0xffb060), 0);
  cairo_set_source(cr, g);
  cairo_pattern_destroy(g);
  // The rectangle keeps the glare below the horizon, so it does not tint the sky.
  cairo_rectangle(cr, 0, kHorizon, 640, 120);
  cairo_fill(cr);
}

void logo(cairo_t* cr) {
  const char* name = "ZORVAN";
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_OBLIQUE, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 118);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, name, &ext);
  // Subtracting x_bearing centres the ink of the letters rather than the text origin on x 320.
  const double x = 320 - ext.width / 2 - ext.x_bearing, base = 272;
  // Extruded back face, stepped down-right for a chunky 3D block.
  for (int i = 8; i >= 1; --i) {
    cairo_move_to(cr, x + i * 0.8, base + i);
    cairo_text_path(cr, name);
  }
  set(cr, pal::ink);
  cairo_set_line_width(cr, 10);
  // The stroke is centred on the glyph edges. The fill that follows covers the inner half, leaving
  // about 5 px of dark outline outside.
  cairo_stroke_preserve(cr);
  set(cr, hex(0x7a1a6a));
  cairo_fill(cr);
  cairo_move_to(cr, x, base);
  cairo_text_path(cr, name);
  set(cr, pal::ink);
  cairo_set_line_width(cr, 8);
  cairo_stroke_preserve(cr);
  // The gradient runs from 86 px above the baseline down to the baseline. The stops at 0.52 and
  // 0.53 make a hard orange-to-pink edge across the letters.
  cairo_pattern_t* chrome = cairo_pattern_create_linear(0, base - 86, 0, base);
  stop(chrome, 0, hex(0xfffbe0));
  stop(chrome, 0.3, pal::yellow);
  stop(chrome, 0.52, pal::orange);
  stop(chrome, 0.53, hex(0xff4f8a));
  stop(chrome, 1, hex(0xc02a9a));
  cairo_set_source(cr, chrome);
  cairo_pattern_destroy(chrome);
  cairo_fill(cr);
  // A thin highlight line through the top half, like light on a chrome badge.
  cairo_save(cr);
  cairo_move_to(cr, x, base);
  cairo_text_path(cr, name);
  cairo_clip(cr);
  cairo_rectangle(cr, 0, base - 70, 640, 3);
  set(cr, pal::white, 0.8);
  cairo_fill(cr);
  cairo_restore(cr);
  // Placed from the measured text width, so the sparkle follows the logo's right end.
  sparkle(cr, x + ext.width - 10, base - 84, 16, pal::white);
  sparkle(cr, x + 22, base - 6, 10, pal::yellow_light);
}

void info_band(cairo_t* cr) {
  // The dark, translucent, teal-edged panel sits at the lower left of the scene.
  rounded_rect(cr, 18, 360, 306, 90, 10);
  set(cr, hex(0x0a0616), 0.86);
  cairo_fill_preserve(cr);
  set(cr, pal::teal, 0.6);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
}

}  // namespace

// Layers are painted back to front: sky, sun, mountains, ground, mushroom, logo, rider, panel.
// Each layer covers the ones before it. The caller owns the returned 640×480 canvas.
std::unique_ptr<Canvas> title() {
  auto canvas = std::make_unique<Canvas>(640, 480);
  cairo_t* cr = canvas->cr();
  sky(cr);
  sun(cr);
  mountains(cr);
  ground(cr);
  // A mushroom far up the road, the rider heading for it.
  cairo_save(cr);
  // The mushroom is drawn small at 0.18 scale, just below the horizon near the road's centre. save
  // and restore keep the transform from leaking into the logo.
  cairo_translate(cr, 352, 318);
  cairo_scale(cr, 0.18, 0.18);
  draw_mushroom(cr);
  cairo_restore(cr);
  logo(cr);
  cairo_save(cr);
  // The rider is drawn at the bottom right at 1.35 scale, and its transform is undone before the
  // panel is drawn.
  cairo_translate(cr, 470, 466);
  cairo_scale(cr, 1.35, 1.35);
  draw_rider(cr, 1);
  cairo_restore(cr);
  info_band(cr);
  return canvas;
}

// Paints an opaque backdrop, then the shadow, back hair, face, fringe, eyes, bow and frame in that
// order. Each shape overlaps the earlier ones; for example, the face covers the crown's middle,
// leaving only the locks beside the cheeks.
std::unique_ptr<Canvas> round_face() {
  auto canvas = std::make_unique<Canvas>(kFaceW, kFaceH);
  cairo_t* cr = canvas->cr();
  // Its own little framed backdrop: it is shown opaque, alpha ignored.
  cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, 0, kFaceH);
  stop(bg, 0, hex(0x7fd8ff));
  stop(bg, 1, hex(0xffc2e0));
  cairo_set_source(cr, bg);
  cairo_pattern_destroy(bg);
  // paint covers every pixel with opaque gradient colours.
  cairo_paint(cr);
  sparkle(cr, 9, 10, 4, pal::white);
  sparkle(cr, 56, 14, 3, pal::white);
  // A soft shadow ellipse sits under the face's flattened base.
  ellipse(cr, 32, 50, 22, 3.5);
  set(cr, pal::ink, 0.25);
  cairo_fill(cr);

  // Back hair: a round crown with two locks falling past the cheeks.
  const Rgb hair = hex(0xf2b33c), hair_dark = hex(0xc9832a);
  // The crown rises to y 10, and the two locks end near y 50 at x 9–16 and 48–55.
  cairo_move_to(cr, 9, 46);
  cairo_curve_to(cr, 4, 30, 10, 10, 32, 10);
  cairo_curve_to(cr, 54, 10, 60, 30, 55, 46);
  cairo_curve_to(cr, 53, 50, 49, 50, 48, 46);
  cairo_line_to(cr, 16, 46);
  cairo_curve_to(cr, 15, 50, 11, 50, 9, 46);
  cairo_close_path(cr);
  cairo_pattern_t* hp = cairo_pattern_create_linear(0, 10, 0, 50);
  stop(hp, 0, hex(0xffd66a));
  stop(hp, 0.6, hair);
  stop(hp, 1, hair_dark);
  fill_pattern_outline(cr, hp, 1.5);
  // The face blob, flattened where it sits.
  cairo_move_to(cr, 12, 40);
  cairo_curve_to(cr, 10, 26, 18, 17, 32, 17);
  cairo_curve_to(cr, 46, 17, 54, 26, 52, 40);
  cairo_curve_to(cr, 50, 49, 14, 49, 12, 40);
  cairo_close_path(cr);
  // The radial centre is offset up and left, at (26, 26), so the skin is lightest toward the upper
  // left.
  cairo_pattern_t* skin = cairo_pattern_create_radial(26, 26, 2, 32, 34, 24);
  stop(skin, 0, hex(0xfffaf0));
  stop(skin, 1, hex(0xf5d2b4));
  fill_pattern_outline(cr, skin, 1.5);
  // Fringe in three scallops, with a shine.
  cairo_move_to(cr, 11, 33);
  cairo_curve_to(cr, 9, 8, 55, 8, 53, 33);
  cairo_curve_to(cr, 49, 27, 45, 25, 42, 24);
  cairo_curve_to(cr, 40, 28, 36, 29, 32, 25);
  cairo_curve_to(cr, 28, 29, 24, 28, 22, 24);
  cairo_curve_to(cr, 18, 25, 14, 28, 11, 33);
  cairo_close_path(cr);
  set(cr, hair);
  fill_outline(cr, 1.2);
  cairo_move_to(cr, 20, 19);
  cairo_curve_to(cr, 24, 16.5, 28, 16, 31, 16);
  set(cr, pal::white, 0.75);
  cairo_set_line_width(cr, 1.6);
  cairo_stroke(cr);
  // Big eyes, blush and a small smile.
  for (int s = -1; s <= 1; s += 2) {
    ellipse(cr, 32 + s * 8, 34, 4, 5.5);
    set(cr, pal::ink);
    cairo_fill(cr);
    circle(cr, 32 + s * 8 - 1.3, 32, 1.6);
    set(cr, pal::white);
    cairo_fill(cr);
    ellipse(cr, 32 + s * 15, 40, 3, 1.8);
    set(cr, pal::pink, 0.9);
    cairo_fill(cr);
  }
  cairo_move_to(cr, 29, 41);
  cairo_curve_to(cr, 30, 44, 34, 44, 35, 41);
  set(cr, pal::ink);
  cairo_set_line_width(cr, 1.3);
  cairo_stroke(cr);
  // Red ribbon bow on top.
  cairo_move_to(cr, 32, 11);
  cairo_curve_to(cr, 24, 3, 15, 6, 17, 13);
  cairo_curve_to(cr, 19, 18, 28, 15, 32, 11);
  cairo_curve_to(cr, 40, 3, 49, 6, 47, 13);
  cairo_curve_to(cr, 45, 18, 36, 15, 32, 11);
  cairo_close_path(cr);
  set(cr, pal::red);
  fill_outline(cr, 1.2);
  circle(cr, 32, 11, 2.6);
  set(cr, pal::red_light);
  fill_outline(cr, 1);

  // Frame: dark rim with a light inner bevel.
  cairo_rectangle(cr, 1.5, 1.5, kFaceW - 3, kFaceH - 3);
  set(cr, pal::ink);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  cairo_rectangle(cr, 3.5, 3.5, kFaceW - 7, kFaceH - 7);
  set(cr, pal::yellow_light, 0.9);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  return canvas;
}

}  // namespace zart
