// The road frames. Everything is placed in road space (lateral X, depth z) and projected,
// so stripes and roadside things land exactly where the sprites' projection expects them.
#include "pictures.hpp"
#include "projection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace zart {
namespace {

constexpr double kRoadEdge = 1.25;   // asphalt edge; the rider's range is +-1
constexpr double kKerbOuter = 1.42;
constexpr double kNearZ = -1.2;      // a little beyond the bottom row, so shapes run off-picture
constexpr double kFarZ = 8.0;        // a little beyond the top row

// Calls fn(z0, z1) for every copy of the phase interval [a, b) visible in the frame,
// given that frame's shift toward the viewer.
void each_copy(double a, double b, double shift, const std::function<void(double, double)>& fn) {
  const int n0 = static_cast<int>(std::floor((kNearZ - b + shift) / kCycle)) - 1;
  const int n1 = static_cast<int>(std::ceil((kFarZ - a + shift) / kCycle)) + 1;
  for (int n = n0; n <= n1; ++n) {
    const double z0 = std::max(a - shift + n * kCycle, kNearZ);
    const double z1 = std::min(b - shift + n * kCycle, kFarZ);
    if (z1 > z0) fn(z0, z1);
  }
}

void quad(cairo_t* cr, double x0, double x1, double z0, double z1) {
  cairo_move_to(cr, road_px(x0, z0), row_at_depth(z0));
  cairo_line_to(cr, road_px(x1, z0), row_at_depth(z0));
  cairo_line_to(cr, road_px(x1, z1), row_at_depth(z1));
  cairo_line_to(cr, road_px(x0, z1), row_at_depth(z1));
  cairo_close_path(cr);
}

// A strip on both sides of the road, mirrored.
void both_sides(cairo_t* cr, double x0, double x1, double z0, double z1) {
  quad(cr, x0, x1, z0, z1);
  quad(cr, -x1, -x0, z0, z1);
}

// Flat marks on the ground (grain, flowers), drawn squashed by the view's slant.
struct GroundDot {
  double x, phase, r;
  int kind;
};

std::vector<GroundDot> scatter(std::uint32_t seed, int n, double x0, double x1, double r0, double r1, int kinds) {
  Lcg rng(seed);
  std::vector<GroundDot> v;
  for (int i = 0; i < n; ++i) {
    GroundDot d{};
    d.x = rng.range(x0, x1);
    d.phase = rng.range(0, kCycle);
    d.r = rng.range(r0, r1);
    d.kind = static_cast<int>(rng.next() * kinds);
    v.push_back(d);
  }
  return v;
}

template <class Fn>
void each_dot(const std::vector<GroundDot>& dots, double shift, Fn fn) {
  for (const auto& d : dots) {
    for (int n = -2; n <= 4; ++n) {
      const double z = d.phase - shift + n * kCycle;
      if (z < kNearZ || z > kFarZ) continue;
      fn(d, z);
    }
  }
}

void flower(cairo_t* cr, double cx, double cy, double r, double squash, int kind) {
  static constexpr Rgb petals[] = {pal::white, pal::yellow, pal::pink, hex(0xb7a4ff)};
  const Rgb petal = petals[kind % 4];
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, 1.0, std::max(squash * 2.2, 0.62));
  for (int i = 0; i < 5; ++i) {
    const double a = i * 2.0 * 3.141592653589793 / 5.0;
    circle(cr, std::cos(a) * r * 0.55, std::sin(a) * r * 0.55, r * 0.45);
  }
  set(cr, petal);
  cairo_fill_preserve(cr);
  set(cr, pal::grass_dark, 0.8);
  cairo_set_line_width(cr, std::max(r * 0.12, 0.5));
  cairo_stroke(cr);
  circle(cr, 0, 0, r * 0.3);
  set(cr, kind % 4 == 1 ? pal::orange : pal::yellow);
  cairo_fill(cr);
  cairo_restore(cr);
}

void grass_tuft(cairo_t* cr, double cx, double cy, double s) {
  cairo_move_to(cr, cx - 4 * s, cy);
  cairo_line_to(cr, cx - 6 * s, cy - 7 * s);
  cairo_move_to(cr, cx, cy);
  cairo_line_to(cr, cx, cy - 9 * s);
  cairo_move_to(cr, cx + 4 * s, cy);
  cairo_line_to(cr, cx + 6 * s, cy - 7 * s);
  set(cr, pal::grass_dark, 0.75);
  cairo_set_line_width(cr, std::max(1.6 * s, 0.6));
  cairo_stroke(cr);
}

// Standing things: drawn at scale 1 around their foot, then scaled by depth.
void reflector_post(cairo_t* cr, bool left) {
  ellipse(cr, 3, 0, 11, 3.5);
  set(cr, pal::ink, 0.3);
  cairo_fill(cr);
  rounded_rect(cr, -5, -48, 10, 50, 4);
  cairo_pattern_t* p = cairo_pattern_create_linear(-5, 0, 5, 0);
  stop(p, 0, pal::white);
  stop(p, 1, hex(0xc8c4d8));
  fill_pattern_outline(cr, p, 2);
  cairo_rectangle(cr, -5, -38, 10, 9);
  set(cr, pal::ink);
  cairo_fill(cr);
  rounded_rect(cr, -3, -37, 6, 7, 1.5);
  set(cr, left ? pal::orange : pal::red);
  cairo_fill(cr);
  circle(cr, -1.2, -35.5, 1.2);
  set(cr, pal::yellow_light);
  cairo_fill(cr);
}

struct Blob {
  double x, y, r;
};

// A clump of leafy blobs: one ink outline around them all, then each blob lit from its
// upper left (highlightShift of its radius) from light through mid to dark.
void foliage(cairo_t* cr, std::span<const Blob> blobs, double highlightShift,
             std::uint32_t light, std::uint32_t mid, std::uint32_t dark) {
  for (const auto& blob : blobs) circle(cr, blob.x, blob.y, blob.r);
  set(cr, pal::ink);
  cairo_set_line_width(cr, 5);
  cairo_stroke(cr);
  for (const auto& blob : blobs) {
    circle(cr, blob.x, blob.y, blob.r);
    cairo_pattern_t* p = cairo_pattern_create_radial(blob.x - blob.r * highlightShift,
                                                     blob.y - blob.r * 0.45, blob.r * 0.1,
                                                     blob.x, blob.y, blob.r);
    stop(p, 0, hex(light));
    stop(p, 0.55, hex(mid));
    stop(p, 1, hex(dark));
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_fill(cr);
  }
}

void bush(cairo_t* cr, int variant) {
  ellipse(cr, 4, 0, 52, 9);
  set(cr, pal::ink, 0.28);
  cairo_fill(cr);
  static constexpr Blob blobs[2][4] = {
      {{-26, -20, 22}, {24, -22, 24}, {0, -36, 30}, {-4, -16, 24}},
      {{-30, -18, 20}, {28, -18, 20}, {-8, -34, 26}, {14, -30, 24}},
  };
  foliage(cr, blobs[variant % 2], 0.35, 0x8fe36a, 0x3f9e3b, 0x22683a);
  // A few berries so the verge is not all green.
  static constexpr Blob berries[] = {{-18, -26, 3.2}, {10, -44, 3.2}, {26, -16, 3}, {-2, -22, 2.8}, {-30, -12, 2.6}};
  for (const auto& d : berries) {
    circle(cr, d.x + variant * 4, d.y, d.r);
    set(cr, variant % 2 ? pal::pink : pal::red);
    fill_outline(cr, 1);
    circle(cr, d.x + variant * 4 - 1, d.y - 1, d.r * 0.35);
    set(cr, pal::white, 0.9);
    cairo_fill(cr);
  }
}

void tree(cairo_t* cr) {
  ellipse(cr, 8, 0, 46, 10);
  set(cr, pal::ink, 0.28);
  cairo_fill(cr);
  rounded_rect(cr, -8, -60, 16, 62, 5);
  cairo_pattern_t* p = cairo_pattern_create_linear(-8, 0, 8, 0);
  stop(p, 0, hex(0xa86a3c));
  stop(p, 1, hex(0x6b3b22));
  fill_pattern_outline(cr, p, 2.5);
  static constexpr Blob crown[] = {{-24, -70, 28}, {24, -72, 28}, {0, -96, 34}, {0, -62, 26}};
  foliage(cr, crown, 0.4, 0x9ef07a, 0x46ad42, 0x24703c);
}

struct Standing {
  double x, phase;
  int kind;  // 0 post, 1-2 bush, 3 tree
};

// Two posts and two bushes a side per cycle, trees further out.
const std::vector<Standing>& roadside() {
  static const std::vector<Standing> v = [] {
    std::vector<Standing> s;
    for (int side = -1; side <= 1; side += 2) {
      const double off = side < 0 ? 0.0 : kCycle / 4;
      s.push_back({side * 1.55, off + 0.2, 0});
      s.push_back({side * 1.55, off + 0.2 + kCycle / 2, 0});
      s.push_back({side * 1.95, off + 1.0, 1});
      s.push_back({side * 2.05, off + 1.0 + kCycle / 2, 2});
      s.push_back({side * 3.0, off + 0.5, 3});
      s.push_back({side * 3.6, off + 0.5 + kCycle / 2, 3});
    }
    return s;
  }();
  return v;
}

}  // namespace

std::unique_ptr<Canvas> road_frame(int k) {
  auto canvas = std::make_unique<Canvas>(kRoadW, kRoadH);
  cairo_t* cr = canvas->cr();
  const double shift = k * kFrameStep;

  // Ground: alternating bands, the old arcade way of showing speed.
  set(cr, pal::grass);
  cairo_paint(cr);
  each_copy(0, kCycle / 2, shift, [&](double z0, double z1) { both_sides(cr, kKerbOuter, 12, z0, z1); });
  set(cr, pal::grass_light);
  cairo_fill(cr);

  // Grass tufts and flowers lie flat on the ground.
  static const auto tufts = scatter(7, 260, 1.5, 9, 0, 1, 2);
  each_dot(tufts, shift, [&](const GroundDot& d, double z) {
    const double s = scale_at_depth(z);
    const double xs = d.kind ? d.x : -d.x;
    grass_tuft(cr, road_px(xs, z), row_at_depth(z), s);
  });
  static const auto flowers = scatter(11, 150, 1.52, 9, 7, 11, 4);
  each_dot(flowers, shift, [&](const GroundDot& d, double z) {
    const double s = scale_at_depth(z);
    const double xs = (d.kind & 1) ? d.x : -d.x;
    flower(cr, road_px(xs, z), row_at_depth(z), d.r * s, ground_squash(z), d.kind);
  });

  // A dark rim where grass meets the kerb reads as the kerb's raised edge.
  each_copy(0, kCycle, shift, [&](double z0, double z1) { both_sides(cr, kKerbOuter, kKerbOuter + 0.05, z0, z1); });
  set(cr, pal::grass_dark);
  cairo_fill(cr);

  // Kerb: white base, four red blocks a cycle.
  each_copy(0, kCycle, shift, [&](double z0, double z1) { both_sides(cr, kRoadEdge, kKerbOuter, z0, z1); });
  set(cr, pal::white);
  cairo_fill(cr);
  for (double a : {0.0, kCycle / 2}) {
    each_copy(a, a + kCycle / 4, shift, [&](double z0, double z1) { both_sides(cr, kRoadEdge, kKerbOuter, z0, z1); });
  }
  set(cr, pal::red);
  cairo_fill(cr);
  // Shade the kerb's inner half to give it a rounded top.
  each_copy(0, kCycle, shift, [&](double z0, double z1) { both_sides(cr, kRoadEdge, kRoadEdge + 0.05, z0, z1); });
  set(cr, pal::ink, 0.22);
  cairo_fill(cr);

  // Asphalt, banded like the grass but softer.
  each_copy(0, kCycle, shift, [&](double z0, double z1) { quad(cr, -kRoadEdge, kRoadEdge, z0, z1); });
  set(cr, pal::asphalt);
  cairo_fill(cr);
  each_copy(kCycle / 2, kCycle, shift, [&](double z0, double z1) { quad(cr, -kRoadEdge, kRoadEdge, z0, z1); });
  set(cr, pal::asphalt_dark);
  cairo_fill(cr);

  // Worn darker tracks where wheels run, and shade toward the kerbs: the road looks crowned.
  struct Shade {
    double x0, x1, a;
  };
  static constexpr Shade shades[] = {{0.92, 1.25, 0.07}, {1.04, 1.25, 0.07}, {-0.1, 0.1, 0.05},
                                     {0.66, 0.84, 0.045}};
  for (const auto& sh : shades) {
    each_copy(0, kCycle, shift, [&](double z0, double z1) {
      if (sh.x0 < 0)
        quad(cr, sh.x0, sh.x1, z0, z1);
      else
        both_sides(cr, sh.x0, sh.x1, z0, z1);
    });
    set(cr, pal::ink, sh.a);
    cairo_fill(cr);
  }

  static const auto grain = scatter(3, 700, -1.22, 1.22, 0.006, 0.018, 3);
  each_dot(grain, shift, [&](const GroundDot& d, double z) {
    const double s = scale_at_depth(z);
    ellipse(cr, road_px(d.x, z), row_at_depth(z), 300 * s * d.r, 300 * s * d.r * ground_squash(z));
    if (d.kind == 0)
      set(cr, pal::ink, 0.22);
    else
      set(cr, pal::white, 0.10);
    cairo_fill(cr);
  });

  // Solid edge lines and two dashed lane lines, so the rider's three lanes read at once.
  each_copy(0, kCycle, shift, [&](double z0, double z1) { both_sides(cr, 1.12, 1.18, z0, z1); });
  set(cr, pal::white, 0.92);
  cairo_fill(cr);
  each_copy(0, 1.3, shift, [&](double z0, double z1) { both_sides(cr, 0.37, 0.43, z0, z1); });
  set(cr, pal::white, 0.9);
  cairo_fill(cr);

  // Roadside things far to near, so nearer ones overlap.
  struct Placed {
    double z;
    const Standing* s;
  };
  std::vector<Placed> placed;
  for (const auto& s : roadside())
    for (int n = -2; n <= 4; ++n) {
      const double z = s.phase - shift + n * kCycle;
      if (z >= kNearZ && z <= kFarZ + 1.0) placed.push_back({z, &s});
    }
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return a.z != b.z ? a.z > b.z : a.s->x < b.s->x;
  });
  for (const auto& p : placed) {
    const double sc = scale_at_depth(p.z);
    cairo_save(cr);
    cairo_translate(cr, road_px(p.s->x, p.z), row_at_depth(p.z));
    cairo_scale(cr, sc, sc);
    switch (p.s->kind) {
      case 0:
        reflector_post(cr, p.s->x < 0);
        break;
      case 1:
      case 2:
        bush(cr, p.s->kind);
        break;
      default:
        tree(cr);
        break;
    }
    cairo_restore(cr);
  }

  // Far rows fade a touch into haze; it stays put on screen, so it never breaks the cycle.
  cairo_pattern_t* haze = cairo_pattern_create_linear(0, 0, 0, 170);
  stop(haze, 0, hex(0xd8e8ff), 0.32);
  stop(haze, 1, hex(0xd8e8ff), 0.0);
  cairo_set_source(cr, haze);
  cairo_pattern_destroy(haze);
  cairo_paint(cr);
  return canvas;
}

}  // namespace zart
