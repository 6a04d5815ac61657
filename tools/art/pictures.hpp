// One function per picture; each draws a fresh canvas in its designed size.
#pragma once

#include "canvas.hpp"

#include <memory>

namespace zart {

std::unique_ptr<Canvas> road_frame(int k);  // k = 0..7
std::unique_ptr<Canvas> rider(int lean);    // -1 left, 0 upright, +1 right
std::unique_ptr<Canvas> mushroom();
std::unique_ptr<Canvas> head_foot_person();
std::unique_ptr<Canvas> caution();
std::unique_ptr<Canvas> title();
std::unique_ptr<Canvas> round_face();
std::unique_ptr<Canvas> icon(int size);  // size by size pixels

// Shared with the title, which shows the same rider and mushroom in its scene.
void draw_rider(cairo_t* cr, int lean);  // origin at the tyre's contact point
void draw_mushroom(cairo_t* cr);         // origin at the picture centre

inline constexpr int kRiderW = 160, kRiderH = 128;
inline constexpr int kMushroomW = 180, kMushroomH = 150;
inline constexpr int kPersonW = 120, kPersonH = 150;
inline constexpr int kCautionW = 96, kCautionH = 88;
inline constexpr int kFaceW = 64, kFaceH = 56;
// The desktop icon's sizes, as the icon theme's folders name them.
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

}  // namespace zart
