// Pictures that stand on the road, drawn in the road's fixed perspective.
#pragma once

#include <optional>

// A sprite: one picture that can be drawn at a road position.
class ImgBase {
 public:
  virtual ~ImgBase() = default;
  // Loads the picture file (a path relative to the working directory).
  virtual int Load(const char* path) { (void)path; return -1; }
  // Draws the picture at lateral position x and depth z ahead of the rider.
  virtual int Draw(float x, float z) const { (void)x; (void)z; return -1; }
};

// The one sprite kind: a platform picture drawn by perspective projection. It never
// releases its picture; the platform does at shutdown.
class itemdraw : public ImgBase {
 public:
  // Stores the handle LoadGraph gives and returns 0, whether the load worked or not.
  int Load(const char* path) override;
  // Draws centred on the projected point at the projected scale; returns 0.
  int Draw(float x, float z) const override;

  int handle = -1;  // graphic handle from Load; -1 draws nothing
};

// Where a road point lands on the 640x480 screen, in the exact order of single-precision
// steps the drawing uses; none when the point lies beyond int's range, billions of pixels
// off the screen.
struct Projection {
  int x;
  int y;
  float scale;
};
std::optional<Projection> Project(float x, float z);
