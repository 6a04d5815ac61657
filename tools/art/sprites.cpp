// The sprites: rider, mushroom, head-foot person and the caution sign.
#include "pictures.hpp"

#include <cmath>

namespace zart {
namespace {

// Used to turn the 17-degree lean into radians.
constexpr double kPi = 3.141592653589793;

// Draws an ellipse rx wide and ry tall. A circle of radius rx is squashed vertically by ry/rx
// around (cx, cy); the rider's 44 by 4.5 gives about 0.10. The pattern is set as source after the
// scale, so its gradient is squashed with the circle. Alpha falls from a at the centre, to 0.8a at
// 70 percent of the radius, to 0 at the rim.
void shadow(cairo_t* cr, double cx, double cy, double rx, double ry, double a = 0.32) {
  cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, rx);
  stop(p, 0, pal::ink, a);
  stop(p, 0.7, pal::ink, a * 0.8);
  stop(p, 1, pal::ink, 0);
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, 1, ry / rx);
  cairo_translate(cr, -cx, -cy);
  circle(cr, cx, cy, rx);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_restore(cr);
  // Destroyed only after the fill and restore, when the drawing no longer needs it.
  cairo_pattern_destroy(p);
}

// Returns a new horizontal gradient. The middle stop is at 0.45 rather than 0.5, so colour b sits
// a little left of centre.
cairo_pattern_t* hgrad(double x0, double x1, Rgb a, Rgb b, Rgb c) {
  cairo_pattern_t* p = cairo_pattern_create_linear(x0, 0, x1, 0);
  stop(p, 0, a);
  stop(p, 0.45, b);
  stop(p, 1, c);
  return p;
}

// Coordinates have the origin at the tyre's contact point, with negative y going up. draw_rider
// calls this first, so legs and hands cover the fairings and bar.
void bike_body(cairo_t* cr) {
  // Side fairings peeking out past the rider's legs.
  for (int s = -1; s <= 1; s += 2) {
    // s = -1 and s = 1 mirror each shape by negating every x.
    cairo_move_to(cr, s * 12, -84);
    cairo_curve_to(cr, s * 34, -86, s * 44, -76, s * 42, -62);
    cairo_curve_to(cr, s * 40, -54, s * 26, -52, s * 12, -56);
    cairo_close_path(cr);
    // The gradient is reversed per side, so red_dark is always on the outer edge at x = ±44 and
    // red_light near the middle at ±12.
    fill_pattern_outline(cr, s < 0 ? hgrad(-44, -12, pal::red_dark, pal::red, pal::red_light)
                                   : hgrad(12, 44, pal::red_light, pal::red, pal::red_dark),
                         2);
    cairo_move_to(cr, s * 20, -78);
    cairo_curve_to(cr, s * 34, -78, s * 38, -70, s * 37, -64);
    set(cr, pal::white, 0.85);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
  }
  // Handlebar and mirrors, behind the hands.
  cairo_move_to(cr, -44, -86);
  cairo_line_to(cr, 44, -86);
  limb(cr, pal::chrome_dark, 4, 1.5);
  for (int s = -1; s <= 1; s += 2) {
    cairo_move_to(cr, s * 38, -88);
    cairo_line_to(cr, s * 44, -100);
    limb(cr, pal::chrome_dark, 2.5, 1.2);
    ellipse(cr, s * 45, -103, 7, 4.5);
    // The vertical gradient spans -108 to -98, matching the mirror ellipse at -103 ± 4.5.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, -108, 0, -98);
    stop(g, 0, pal::teal_light);
    stop(g, 1, pal::chrome_dark);
    fill_pattern_outline(cr, g, 1.8);
  }
}

// draw_rider calls this last, so the tyre, exhaust, mudguard and cowl sit in front of the rider's
// lower legs.
void bike_rear(cairo_t* cr) {
  // Rear tyre, seen end-on: a tall rounded block with a lit tread.
  rounded_rect(cr, -11, -42, 22, 42, 9);
  fill_pattern_outline(cr, hgrad(-11, 11, pal::tyre, hex(0x4a4858), pal::tyre), 2);
  // Four chevrons at y -34, -25, -16 and -7, collected in one path and stroked once.
  for (int i = 0; i < 4; ++i) {
    const double y = -34 + i * 9;
    cairo_move_to(cr, -5, y);
    cairo_line_to(cr, 0, y + 3);
    cairo_line_to(cr, 5, y);
  }
  set(cr, hex(0x15141b));
  cairo_set_line_width(cr, 1.6);
  cairo_stroke(cr);

  // Swingarm stubs and the exhaust on the right.
  cairo_move_to(cr, -12, -24);
  cairo_line_to(cr, -20, -28);
  cairo_move_to(cr, 12, -24);
  cairo_line_to(cr, 20, -28);
  limb(cr, pal::chrome_dark, 4, 1.5);
  cairo_move_to(cr, 16, -40);
  cairo_line_to(cr, 27, -32);
  limb(cr, pal::chrome, 7, 1.5);
  circle(cr, 28, -30, 9.5);
  // The gradient's bright centre is offset up and left at (25, -34), so the pipe looks lit from
  // that side.
  cairo_pattern_t* c = cairo_pattern_create_radial(25, -34, 1, 28, -30, 9.5);
  stop(c, 0, pal::white);
  stop(c, 0.5, pal::chrome);
  stop(c, 1, pal::chrome_dark);
  fill_pattern_outline(cr, c, 2);
  // The pipe mouth is filled dark, then the same circle is filled again with the orange glow on
  // top.
  circle(cr, 28, -30, 5);
  set(cr, hex(0x1a1822));
  cairo_fill(cr);
  circle(cr, 28, -30, 5);
  cairo_pattern_t* heat = cairo_pattern_create_radial(28, -30, 0, 28, -30, 5);
  stop(heat, 0, pal::orange, 0.8);
  stop(heat, 1, pal::orange, 0);
  cairo_set_source(cr, heat);
  cairo_pattern_destroy(heat);
  cairo_fill(cr);

  // Mudguard with the plate, then the seat cowl with its tail light.
  cairo_move_to(cr, -15, -34);
  cairo_curve_to(cr, -15, -50, 15, -50, 15, -34);
  cairo_line_to(cr, 10, -32);
  cairo_curve_to(cr, 8, -42, -8, -42, -10, -32);
  cairo_close_path(cr);
  set(cr, hex(0x34324a));
  fill_outline(cr, 2);
  rounded_rect(cr, -9, -50, 18, 9, 1.5);
  set(cr, pal::yellow_light);
  fill_outline(cr, 1.5);
  cairo_move_to(cr, -5, -45.5);
  cairo_line_to(cr, 5, -45.5);
  set(cr, pal::ink, 0.7);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);

  // Seat cowl, with the tail light drawn over its middle.
  cairo_move_to(cr, -22, -66);
  cairo_curve_to(cr, -10, -70, 10, -70, 22, -66);
  cairo_curve_to(cr, 20, -56, 14, -51, 0, -50);
  cairo_curve_to(cr, -14, -51, -20, -56, -22, -66);
  cairo_close_path(cr);
  fill_pattern_outline(cr, hgrad(-22, 22, pal::red_dark, pal::red_light, pal::red_dark), 2);
  // Tail light glow, a touch oversized so it reads from behind.
  cairo_pattern_t* glow = cairo_pattern_create_radial(0, -59, 2, 0, -59, 20);
  stop(glow, 0, hex(0xff4050), 0.55);
  stop(glow, 1, hex(0xff4050), 0);
  cairo_set_source(cr, glow);
  cairo_pattern_destroy(glow);
  circle(cr, 0, -59, 20);
  cairo_fill(cr);
  rounded_rect(cr, -12, -63, 24, 7, 3);
  cairo_pattern_t* lamp = cairo_pattern_create_linear(0, -63, 0, -56);
  stop(lamp, 0, hex(0xffb0a8));
  stop(lamp, 0.5, hex(0xff2a3a));
  stop(lamp, 1, hex(0xb0101e));
  fill_pattern_outline(cr, lamp, 1.5);
}

// lean is -1, 0 or 1, and s == lean marks the side the bike leans toward.
void rider_body(cairo_t* cr, int lean) {
  // Legs: thigh out to the knee, shin down to the peg. In a turn the inside knee
  // pokes out and the outside leg tucks in against the tank.
  for (int s = -1; s <= 1; s += 2) {
    // With lean = 1, the right leg gets knee 39 and boot 31, and the left gets knee 27 and boot
    // 26. With lean = 0, s is never 0 or -0, so both sides get 33 and 31.
    const double knee = s == lean ? 39 : (s == -lean ? 27 : 33);
    const double boot = s == -lean ? 26 : 31;
    cairo_move_to(cr, s * 13, -66);
    cairo_line_to(cr, s * knee, -58);
    cairo_line_to(cr, s * boot, -40);
    limb(cr, pal::navy, 13, 2);
    rounded_rect(cr, s * boot - 8, -44, 16, 16, 4);
    fill_pattern_outline(cr, hgrad(s * boot - 8, s * boot + 8, hex(0x1e1c28), hex(0x4a4658), hex(0x1e1c28)), 2);
    // The knee highlight stops 2 units short of the knee point, so the stroke stays on the thigh.
    cairo_move_to(cr, s * (knee - 9), -60);
    cairo_line_to(cr, s * (knee - 2), -57);
    set(cr, hex(0x5a5f9a));
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
  }
  // Jacket back, tapering to the waist, with the racing stripe and a number patch.
  cairo_move_to(cr, -20, -62);
  cairo_curve_to(cr, -26, -74, -32, -88, -28, -96);
  cairo_curve_to(cr, -18, -102, 18, -102, 28, -96);
  cairo_curve_to(cr, 32, -88, 26, -74, 20, -62);
  cairo_curve_to(cr, 8, -58, -8, -58, -20, -62);
  cairo_close_path(cr);
  fill_pattern_outline(cr, hgrad(-30, 30, pal::teal_dark, pal::teal, pal::teal_dark), 2.2);
  // A white stripe tapering from 12 to 10 wide, with a narrower red stripe drawn over it.
  cairo_move_to(cr, -6, -99);
  cairo_line_to(cr, 6, -99);
  cairo_line_to(cr, 5, -60);
  cairo_line_to(cr, -5, -60);
  cairo_close_path(cr);
  set(cr, pal::white, 0.95);
  cairo_fill(cr);
  cairo_move_to(cr, -2, -99);
  cairo_line_to(cr, 2, -99);
  cairo_line_to(cr, 1.6, -60);
  cairo_line_to(cr, -1.6, -60);
  cairo_close_path(cr);
  set(cr, pal::red);
  cairo_fill(cr);
  // Shoulder sheen.
  cairo_move_to(cr, -22, -94);
  cairo_curve_to(cr, -14, -98, -8, -98, -8, -98);
  cairo_move_to(cr, 22, -94);
  cairo_curve_to(cr, 14, -98, 8, -98, 8, -98);
  set(cr, pal::teal_light, 0.8);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);
  // Arms reach forward to the bar; gloves on the grips.
  for (int s = -1; s <= 1; s += 2) {
    cairo_move_to(cr, s * 24, -92);
    cairo_line_to(cr, s * 35, -82);
    cairo_line_to(cr, s * 39, -85);
    limb(cr, pal::teal, 10, 2);
    ellipse(cr, s * 40, -86, 7, 6);
    set(cr, pal::ink);
    cairo_fill(cr);
    ellipse(cr, s * 40, -86, 5.5, 4.5);
    set(cr, pal::red);
    cairo_fill(cr);
    ellipse(cr, s * 39, -88, 2.5, 1.5);
    set(cr, pal::red_light);
    cairo_fill(cr);
  }
  // Helmet: glossy yellow shell, red centre stripe, highlight.
  circle(cr, 0, -107, 18);
  cairo_pattern_t* h = cairo_pattern_create_radial(-6, -115, 2, 0, -107, 19);
  stop(h, 0, pal::yellow_light);
  stop(h, 0.55, pal::yellow);
  stop(h, 1, hex(0xd08a18));
  fill_pattern_outline(cr, h, 2.4);
  // The clip circle has radius 17, inside the 18-radius shell, so the stripe and dark band stop at
  // the outline instead of crossing it.
  cairo_save(cr);
  circle(cr, 0, -107, 17);
  cairo_clip(cr);
  cairo_rectangle(cr, -4.5, -126, 9, 40);
  set(cr, pal::red);
  cairo_fill(cr);
  cairo_rectangle(cr, -19, -96, 38, 6);
  set(cr, pal::ink, 0.85);
  cairo_fill(cr);
  cairo_restore(cr);
  ellipse(cr, -8, -116, 5, 3);
  set(cr, pal::white, 0.85);
  cairo_fill(cr);
}

}  // namespace

// The shadow is drawn before any rotation, so it stays flat on the ground, shifted 8 units toward
// the lean. In cairo's y-down space, a positive angle moves points above the origin to the right.
// So lean 1 tips the bike 17 degrees to the right.
void draw_rider(cairo_t* cr, int lean) {
  const double angle = lean * 17.0 * kPi / 180.0;
  shadow(cr, lean * 8.0, 0, 44, 4.5, 0.45);
  cairo_save(cr);
  cairo_rotate(cr, angle);
  bike_body(cr);
  cairo_restore(cr);
  // The rider hangs off toward the inside of the turn, more than the bike leans.
  cairo_save(cr);
  // The rider turns 1.12 times the bike angle, about 19 degrees. It is then shifted 6 units
  // sideways and 1.5 down in the rotated frame, so it hangs toward the inside.
  cairo_rotate(cr, angle * 1.12);
  cairo_translate(cr, lean * 6.0, lean * 1.5);
  rider_body(cr, lean);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_rotate(cr, angle);
  bike_rear(cr);
  cairo_restore(cr);
}

std::unique_ptr<Canvas> rider(int lean) {
  auto canvas = std::make_unique<Canvas>(kRiderW, kRiderH);
  cairo_t* cr = canvas->cr();
  // The tyre contact point goes 6 pixels above the bottom centre, at (80, 122). The 0.95 scale
  // keeps the leaning figure inside 160 by 128.
  cairo_translate(cr, kRiderW / 2.0, kRiderH - 6.0);
  cairo_scale(cr, 0.95, 0.95);
  draw_rider(cr, lean);
  return canvas;
}

// The origin must be at the picture's centre on entry. This moves it to the top-left corner, so
// the numbers below are picture pixels from 0 to 180 and 0 to 150. cr is left translated on
// return.
void draw_mushroom(cairo_t* cr) {
  // Work in picture pixels with the origin moved back to the top-left corner.
  cairo_translate(cr, -kMushroomW / 2.0, -kMushroomH / 2.0);
  // The glow fades out before the picture's edge, so no hard border shows on the road.
  cairo_save(cr);
  // The glow has radius 89 at (90, 72), squashed to 0.8. It reaches x 1 to 179 and y about 0.8 to
  // 143.2, all inside the 180 by 150 picture.
  cairo_translate(cr, 90, 72);
  cairo_scale(cr, 1.0, 0.8);
  cairo_pattern_t* glow = cairo_pattern_create_radial(0, 0, 20, 0, 0, 89);
  stop(glow, 0, pal::yellow, 0.5);
  stop(glow, 0.6, pal::yellow, 0.2);
  stop(glow, 1, pal::yellow, 0);
  cairo_set_source(cr, glow);
  cairo_pattern_destroy(glow);
  circle(cr, 0, 0, 89);
  cairo_fill(cr);
  cairo_restore(cr);
  shadow(cr, 90, 140, 54, 8, 0.4);

  // Stem with a sleepy little face.
  cairo_move_to(cr, 62, 140);
  cairo_curve_to(cr, 58, 120, 64, 92, 68, 76);
  cairo_line_to(cr, 112, 76);
  cairo_curve_to(cr, 116, 92, 122, 120, 118, 140);
  cairo_curve_to(cr, 104, 146, 76, 146, 62, 140);
  cairo_close_path(cr);
  fill_pattern_outline(cr, hgrad(58, 122, hex(0xe8c48e), hex(0xfff4de), hex(0xd8ac72)), 3);
  // Eyes are at 90 ± 12 and cheeks at 90 ± 21, mirrored by s.
  for (int s = -1; s <= 1; s += 2) {
    ellipse(cr, 90 + s * 12, 110, 4, 6);
    set(cr, pal::ink);
    cairo_fill(cr);
    circle(cr, 90 + s * 12 - 1.2, 107.5, 1.6);
    set(cr, pal::white);
    cairo_fill(cr);
    ellipse(cr, 90 + s * 21, 120, 5, 3);
    set(cr, pal::pink, 0.8);
    cairo_fill(cr);
  }
  cairo_move_to(cr, 85, 121);
  cairo_curve_to(cr, 87, 125, 93, 125, 95, 121);
  set(cr, pal::ink);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);

  // Cap: a dome with a slightly tucked rim.
  auto cap = [&] {
    cairo_move_to(cr, 6, 84);
    cairo_curve_to(cr, 2, 40, 40, 10, 90, 10);
    cairo_curve_to(cr, 140, 10, 178, 40, 174, 84);
    cairo_curve_to(cr, 150, 96, 30, 96, 6, 84);
    cairo_close_path(cr);
  };
  cap();
  cairo_pattern_t* red = cairo_pattern_create_radial(70, 30, 6, 90, 60, 96);
  stop(red, 0, hex(0xff8a7a));
  stop(red, 0.35, hex(0xf0303a));
  stop(red, 0.8, hex(0xc0182c));
  stop(red, 1, pal::red_dark);
  cairo_set_source(cr, red);
  cairo_pattern_destroy(red);
  cairo_fill(cr);
  // Spots are clipped to the cap. The ones at (18, 74), (162, 74) and (90, 12) are cut off by the
  // dome's edge.
  cairo_save(cr);
  cap();
  cairo_clip(cr);
  struct Spot {
    double x, y, rx, ry;
  };
  static constexpr Spot spots[] = {{90, 32, 17, 13}, {44, 50, 13, 11}, {136, 50, 13, 11}, {18, 74, 8, 9},
                                   {162, 74, 8, 9},  {70, 74, 10, 7},  {112, 74, 10, 7},  {90, 12, 9, 4}};
  for (const auto& s : spots) {
    ellipse(cr, s.x, s.y, s.rx, s.ry);
    cairo_pattern_t* w = cairo_pattern_create_linear(0, s.y - s.ry, 0, s.y + s.ry);
    stop(w, 0, pal::white);
    stop(w, 1, hex(0xf2d6d0));
    cairo_set_source(cr, w);
    cairo_pattern_destroy(w);
    cairo_fill_preserve(cr);
    set(cr, pal::red_dark, 0.5);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
  }
  // The rim's underside shadow and a glossy highlight on the dome.
  cairo_move_to(cr, 6, 84);
  cairo_curve_to(cr, 30, 96, 150, 96, 174, 84);
  set(cr, pal::red_dark, 0.9);
  cairo_set_line_width(cr, 8);
  cairo_stroke(cr);
  cairo_restore(cr);
  // The outline is drawn after restore, so it is not clipped and covers the spots' cut edges.
  cap();
  set(cr, pal::ink);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  cairo_move_to(cr, 26, 54);
  cairo_curve_to(cr, 32, 34, 50, 22, 70, 19);
  set(cr, pal::white, 0.7);
  cairo_set_line_width(cr, 5);
  cairo_stroke(cr);

  // Drawn last, so the sparkles sit over the glow and cap.
  sparkle(cr, 22, 20, 12, pal::white);
  sparkle(cr, 160, 16, 9, pal::yellow_light);
  sparkle(cr, 168, 112, 8, pal::white);
  sparkle(cr, 14, 116, 7, pal::yellow_light);
  sparkle(cr, 132, 124, 5, pal::white, 0.9);
}

std::unique_ptr<Canvas> mushroom() {
  auto canvas = std::make_unique<Canvas>(kMushroomW, kMushroomH);
  cairo_t* cr = canvas->cr();
  cairo_translate(cr, kMushroomW / 2.0, kMushroomH / 2.0);
  draw_mushroom(cr);
  return canvas;
}

// Painted back to front: shadow, legs, arms, tufts, then the head and face on top. Everything is
// mirrored about x = 60.
std::unique_ptr<Canvas> head_foot_person() {
  auto canvas = std::make_unique<Canvas>(kPersonW, kPersonH);
  cairo_t* cr = canvas->cr();
  const Rgb skin = pal::violet, skin_light = pal::violet_light, skin_dark = pal::violet_dark;
  shadow(cr, 60, 142, 40, 7, 0.4);

  // Legs straight from the head, sneakers at the ends.
  for (int s = -1; s <= 1; s += 2) {
    cairo_move_to(cr, 60 + s * 14, 100);
    cairo_line_to(cr, 60 + s * 17, 134);
    limb(cr, skin_dark, 8, 2);
    ellipse(cr, 60 + s * 21, 138, 13, 7);
    set(cr, pal::red);
    fill_outline(cr, 2);
    // The sole's rectangle and ellipse share one path and are filled white together.
    cairo_rectangle(cr, 60 + s * 21 - 13, 139, 26, 4);
    ellipse(cr, 60 + s * 21, 141, 12, 3);
    set(cr, pal::white);
    cairo_fill(cr);
    ellipse(cr, 60 + s * 19, 135, 4, 2);
    set(cr, pal::red_light);
    cairo_fill(cr);
  }
  // Arms from the sides of the head, raised with grabby hands.
  for (int s = -1; s <= 1; s += 2) {
    cairo_move_to(cr, 60 + s * 40, 72);
    cairo_curve_to(cr, 60 + s * 54, 66, 60 + s * 54, 46, 60 + s * 48, 34);
    limb(cr, skin_dark, 7, 2);
    circle(cr, 60 + s * 48, 30, 7);
    set(cr, skin);
    fill_outline(cr, 2);
    // Three fingers (f = -1, 0, 1) fan out because the tip offset is 6 and the base offset is 4.
    for (int f = -1; f <= 1; ++f) {
      cairo_move_to(cr, 60 + s * 48 + f * 4, 25);
      cairo_line_to(cr, 60 + s * 48 + f * 6, 19);
    }
    set(cr, pal::ink);
    cairo_set_line_width(cr, 2.2);
    cairo_stroke(cr);
  }
  // Spiky tufts behind the head.
  cairo_move_to(cr, 36, 34);
  cairo_line_to(cr, 38, 12);
  cairo_line_to(cr, 50, 26);
  cairo_line_to(cr, 60, 6);
  cairo_line_to(cr, 70, 26);
  cairo_line_to(cr, 82, 12);
  cairo_line_to(cr, 84, 34);
  cairo_close_path(cr);
  set(cr, pal::navy);
  fill_outline(cr, 2.2);

  // The head reaches down to y 108 and out to x 60 ± 42. It covers the leg tops at y 100 and the
  // arm roots at 60 ± 40.
  circle(cr, 60, 66, 42);
  cairo_pattern_t* head = cairo_pattern_create_radial(46, 48, 4, 60, 66, 44);
  stop(head, 0, skin_light);
  stop(head, 0.5, skin);
  stop(head, 1, skin_dark);
  fill_pattern_outline(cr, head, 3);
  ellipse(cr, 40, 40, 9, 5);
  set(cr, pal::white, 0.55);
  cairo_fill(cr);

  // Face: big eyes glaring down the road, angry brows, toothy grin, blush.
  for (int s = -1; s <= 1; s += 2) {
    ellipse(cr, 60 + s * 15, 62, 11, 13);
    set(cr, pal::white);
    fill_outline(cr, 2);
    circle(cr, 60 + s * 13, 66, 6);
    set(cr, pal::ink);
    cairo_fill(cr);
    circle(cr, 60 + s * 13 - 2, 63.5, 2);
    set(cr, pal::white);
    cairo_fill(cr);
    cairo_move_to(cr, 60 + s * 27, 44);
    cairo_line_to(cr, 60 + s * 6, 52);
    set(cr, pal::ink);
    cairo_set_line_width(cr, 4.5);
    cairo_stroke(cr);
    ellipse(cr, 60 + s * 29, 80, 6, 3.5);
    set(cr, pal::pink, 0.85);
    cairo_fill(cr);
  }
  cairo_move_to(cr, 42, 82);
  cairo_curve_to(cr, 48, 98, 72, 98, 78, 82);
  cairo_curve_to(cr, 66, 86, 54, 86, 42, 82);
  cairo_close_path(cr);
  set(cr, hex(0x7a1030));
  fill_outline(cr, 2);
  cairo_move_to(cr, 44, 83);
  // Five teeth: the zigzag dips to y 89 at x 47, 54.5, ... 77 and rises to 84.5 between them. It
  // then curves back to (44, 83).
  for (int i = 0; i < 5; ++i) {
    cairo_line_to(cr, 47 + i * 7.5, 89);
    cairo_line_to(cr, 51 + i * 7.5, 84.5);
  }
  cairo_curve_to(cr, 66, 86, 54, 86, 44, 83);
  cairo_close_path(cr);
  set(cr, pal::white);
  cairo_fill(cr);
  return canvas;
}

std::unique_ptr<Canvas> caution() {
  auto canvas = std::make_unique<Canvas>(kCautionW, kCautionH);
  cairo_t* cr = canvas->cr();
  // inset shrinks the triangle. The apex moves down by 2·inset and the base corners move in by
  // 1.73·inset and up by inset. For example, inset 4 gives apex y 15 and a base at y 76.5 running
  // from x 13.9 to 82.1.
  auto tri = [&](double inset) {
    cairo_move_to(cr, 48, 7 + inset * 2);
    cairo_line_to(cr, 89 - inset * 1.73, 80.5 - inset);
    cairo_line_to(cr, 7 + inset * 1.73, 80.5 - inset);
    cairo_close_path(cr);
  };
  // Light rim so the sign stays visible on dark asphalt, then the black band.
  tri(0);
  set(cr, pal::yellow_light);
  cairo_set_line_width(cr, 11);
  cairo_stroke(cr);
  tri(0);
  set(cr, pal::ink);
  cairo_set_line_width(cr, 7);
  cairo_stroke(cr);
  // A solid yellow band inside the black one, and a see-through middle so the rider still shows.
  tri(4);
  set(cr, hex(0xffe04a), 0.42);
  cairo_fill(cr);
  tri(7.5);
  set(cr, pal::yellow);
  cairo_set_line_width(cr, 7);
  cairo_stroke(cr);
  tri(11.5);
  set(cr, pal::ink, 0.6);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  // The "!" as shapes, with a light rim of its own.
  cairo_move_to(cr, 43.8, 36);
  cairo_line_to(cr, 52.2, 36);
  cairo_line_to(cr, 50.4, 56);
  cairo_line_to(cr, 45.6, 56);
  cairo_close_path(cr);
  circle(cr, 48, 63, 4.3);
  set(cr, pal::yellow_light, 0.9);
  cairo_set_line_width(cr, 4);
  cairo_stroke_preserve(cr);
  set(cr, pal::ink);
  cairo_fill(cr);
  return canvas;
}

}  // namespace zart
