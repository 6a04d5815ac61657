// zorvan-art OUTDIR            writes every picture under OUTDIR
// zorvan-art --preview OUT.png [FRAME]  composes a race screen from the same drawings, to judge them together
#include "pictures.hpp"
#include "projection.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using zart::Canvas;
using Maker = std::function<std::unique_ptr<Canvas>()>;

// One output file, as a path relative to OUTDIR and a deferred drawer. Nothing is drawn until main
// calls make, so each canvas exists only for its own write.
struct Picture {
  std::string path;
  Maker make;
};

// Entries are built in a fixed order. The road frames come first, numbered from 1, so k = 0
// becomes "-1.png". Then come the three rider poses (0, 1, -1), the other sprites, and one icon
// per kIconSizes entry under an NxN folder, so 48 gives "48x48". The lambdas capture k and n by
// value, so each entry keeps its own frame or size.
std::vector<Picture> pictures() {
  std::vector<Picture> v;
  for (int k = 0; k < zart::kFrames; ++k)
    v.push_back({"グラフィック/道路5-" + std::to_string(k + 1) + ".png", [k] { return zart::road_frame(k); }});
  v.push_back({"グラフィック/バイクマソ.png", [] { return zart::rider(0); }});
  v.push_back({"グラフィック/バイクマソ右傾き.png", [] { return zart::rider(1); }});
  v.push_back({"グラフィック/バイクマソ左傾き.png", [] { return zart::rider(-1); }});
  v.push_back({"グラフィック/キノコ.png", zart::mushroom});
  v.push_back({"グラフィック/頭足人.png", zart::head_foot_person});
  v.push_back({"グラフィック/caution.png", zart::caution});
  v.push_back({"グラフィック/タイトル.png", zart::title});
  v.push_back({"グラフィック/ゆっくり.png", zart::round_face});
  for (int n : zart::kIconSizes) {
    const std::string size = std::to_string(n) + "x" + std::to_string(n);
    v.push_back({"icons/hicolor/" + size + "/apps/zorvan.png", [n] { return zart::icon(n); }});
  }
  return v;
}

// Draws a sprite the way the race does: centred on (x, y), scaled.
void blit(cairo_t* cr, const Canvas& c, double x, double y, double s) {
  // save and restore keep this translate and scale from carrying over into the next blit.
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, s, s);
  // Offsetting the source by half its size puts the sprite's centre on (x, y). A 160 by 128 rider
  // starts at (x-80, y-64) before scaling.
  cairo_set_source_surface(cr, c.surface(), -c.width() / 2.0, -c.height() / 2.0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Composes road, items, rider and sign in back-to-front order. Returns 0 if the PNG is written and
// 1 if it is not.
int preview(const std::string& out, int frame) {
  Canvas screen(640, 480);
  cairo_t* cr = screen.cr();
  auto road = zart::road_frame(frame);
  // The 1280-wide road starts at screen x kRoadLeft = -320, so road_px columns land exactly on
  // screen_x positions.
  cairo_set_source_surface(cr, road->surface(), zart::kRoadLeft, 0);
  cairo_paint(cr);
  auto mush = zart::mushroom();
  auto person = zart::head_foot_person();
  struct Item {
    const Canvas* c;
    double x, z;
  };
  // Items are listed from far to near, so nearer ones paint over farther ones. The same two
  // canvases are reused at different depths.
  const Item items[] = {{person.get(), 0.6, 6.5}, {mush.get(), -0.7, 5.0}, {person.get(), -0.2, 3.0},
                        {mush.get(), 0.5, 1.6},   {mush.get(), -0.8, 0.0}, {person.get(), 0.9, -0.4}};
  for (const auto& it : items) {
    // At z = 0 the scale is 1 and the row is 480 - 600/6 = 380, which is the rider's row. For
    // example, x = -0.8 gives screen x 80.
    const double s = zart::scale_at_depth(it.z);
    blit(cr, *it.c, zart::screen_x(it.x, it.z), zart::row_at_depth(it.z), s);
  }
  // frame % 3 cycles the poses: 0 upright, 1 lean 1, 2 lean -1.
  auto bike = zart::rider(frame % 3 == 0 ? 0 : (frame % 3 == 1 ? 1 : -1));
  blit(cr, *bike, 320, 380, 1);
  auto sign = zart::caution();
  // 320 + 270 is screen_x(0.9, 0), so the sign sits in the right lane on the rider's row.
  blit(cr, *sign, 320 + 300 * 0.9, 380, 1);
  return screen.write(out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--preview")
    return preview(argv[2], argc >= 4 ? std::atoi(argv[3]) % zart::kFrames : 0);
  // Any other argument count, including --preview with no OUT.png, prints the usage and exits with
  // 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR | --preview OUT.png [FRAME]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  for (const auto& p : pictures()) {
    const auto path = root / p.path;
    std::error_code ec;
    // Directory errors are ignored here. The loop stops only on a failed write.
    std::filesystem::create_directories(path.parent_path(), ec);
    auto canvas = p.make();
    // The first failed write returns 1, and files already written stay in place.
    if (!canvas->write(path.string())) {
      std::fprintf(stderr, "zorvan-art: cannot write %s\n", path.string().c_str());
      return 1;
    }
  }
  // The Windows executable's icon: the same drawings in one file.
  std::vector<std::unique_ptr<Canvas>> sizes;
  std::vector<const Canvas*> images;
  // sizes owns the canvases and images only borrows their pointers. Moving unique_ptrs during
  // reallocation leaves the pointees where they are, so the pointers stay valid.
  for (int n : zart::kIconSizes) images.push_back(sizes.emplace_back(zart::icon(n)).get());
  const auto ico = root / "icons" / "zorvan.ico";
  // The images are passed in kIconSizes order, smallest first.
  if (!zart::write_ico(ico.string(), images)) {
    std::fprintf(stderr, "zorvan-art: cannot write %s\n", ico.string().c_str());
    return 1;
  }
  return 0;
}
