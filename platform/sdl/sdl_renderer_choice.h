// Which renderer draws the game: the accelerated one SDL makes, or SDL's software renderer
// where the "accelerated" one is itself a rasterizer on the processor, which costs several
// times more for the same picture. Free of SDL, so the rules can be tested as tables.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace zsdl {

enum class RendererChoice {
  kAsk,       // make the accelerated renderer, then decide from its name
  kKeep,      // what SDL makes: the accelerated renderer, or the one the player named
  kSoftware,  // SDL's software renderer
  kMeasure,   // no name tells: measure the accelerated renderer's frames on the title
};

struct RendererFacts {
  std::string playerDriver;  // SDL_RENDER_DRIVER, when the player set it
  bool gpuDevice = true;     // false when the machine has no device a GPU driver could use
  // The accelerated renderer's own name once it is made: GL_RENDERER, or the Direct3D
  // adapter's description; empty when it could not be asked.
  std::optional<std::string> name;
  bool nameMadeUp = false;   // Wine's Direct3D names a card from its own table, whatever draws
  std::string openGlBeneath; // under Wine, GL_RENDERER of the host's OpenGL; empty when unknown
};

// Whether a renderer or adapter name is that of a rasterizer running on the processor.
bool NamesSoftwareRasterizer(const std::string& name);

RendererChoice ChooseRenderer(const RendererFacts& facts);

// The verdict of a measurement: the accelerated renderer's CPU milliseconds per frame over a
// few stretches of frames, against what a software frame of the same window would cost. The
// cheapest stretch counts, so a burst of other work in one of them changes nothing.
bool SoftwareCostsLess(std::span<const double> acceleratedMs, double softwareMs);

}  // namespace zsdl
