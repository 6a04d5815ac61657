/*
 * Decides, from facts gathered at start, whether the accelerated renderer stays or SDL's software
 * renderer replaces it, and judges a frame measurement when no fact settles it. Names are matched
 * without regard to case, as substrings, so a longer string that contains a rasterizer's name
 * still counts.
 */
#include "platform/sdl/sdl_renderer_choice.h"

#include <algorithm>
#include <cctype>

namespace zsdl {

bool NamesSoftwareRasterizer(const std::string& name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Mesa's three, Google's, Mesa's old classic one, and Windows' own for a machine without
  // a display driver.
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "swiftshader",
                               "software rasterizer", "microsoft basic render driver"}) {
    if (lower.find(software) != std::string::npos) return true;
  }
  return false;
}

RendererChoice ChooseRenderer(const RendererFacts& facts) {
  // The order sets precedence: a driver the player named wins over everything, then a missing GPU
  // device, then the host OpenGL name under Wine, then the renderer's own name.
  if (!facts.playerDriver.empty()) return RendererChoice::kKeep;
  if (!facts.gpuDevice) return RendererChoice::kSoftware;
  if (!facts.openGlBeneath.empty()) {
    return NamesSoftwareRasterizer(facts.openGlBeneath) ? RendererChoice::kSoftware
                                                        : RendererChoice::kKeep;
  }
  if (!facts.name) return RendererChoice::kAsk;
  if (NamesSoftwareRasterizer(*facts.name)) return RendererChoice::kSoftware;
  // An empty name, or one Wine took from its table, says nothing about what draws, so frames
  // decide.
  if (facts.name->empty() || facts.nameMadeUp) return RendererChoice::kMeasure;
  return RendererChoice::kKeep;
}

bool SoftwareCostsLess(std::span<const double> acceleratedMs, double softwareMs) {
  // With no stretches measured, nothing shows software to be cheaper; otherwise the cheapest must
  // exceed it: {5.0, 3.2, 4.1} against 3.0 gives true.
  if (acceleratedMs.empty()) return false;
  return *std::min_element(acceleratedMs.begin(), acceleratedMs.end()) > softwareMs;
}

}  // namespace zsdl
