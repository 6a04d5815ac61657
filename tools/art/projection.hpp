// The race's road camera. Sprites are placed with these same formulas, so the road pictures
// must be drawn with them too or items would slide over the asphalt.
#pragma once

namespace zart {

inline constexpr double kCycle = 10.0 / 3.0;      // road units before the eight frames repeat
inline constexpr double kFrameStep = 5.0 / 12.0;  // road units between two frames
inline constexpr int kFrames = 8;
inline constexpr int kRoadW = 1280;
inline constexpr int kRoadH = 480;
inline constexpr double kRoadLeft = -320.0;  // screen x of the road picture's first column

inline constexpr double depth_at_row(double y) { return (2280.0 - 6.0 * y) / (320.0 + y); }
inline constexpr double row_at_depth(double z) { return 480.0 - (800.0 * z + 600.0) / (z + 6.0); }
inline constexpr double scale_at_depth(double z) { return 6.0 / (z + 6.0); }
inline constexpr double screen_x(double lateral, double z) { return 320.0 + 300.0 * lateral * scale_at_depth(z); }
inline constexpr double road_px(double lateral, double z) { return screen_x(lateral, z) - kRoadLeft; }

// A ground patch of lateral radius r road units looks this much flatter than wide at depth z.
inline constexpr double ground_squash(double z) { return 0.38888888888888889 * scale_at_depth(z); }

}  // namespace zart
