// Read-back hooks of the SDL2 back end, for its own tests and the asset checks only; the
// game never includes this header.
#pragma once

#include <cstdint>
#include <vector>

namespace sdl_testing {

// The back buffer's pixel at (x, y) as 0xRRGGBB, read after the draws made so far.
std::uint32_t ReadPixel(int x, int y);
// Waits until every background load has finished (or failed); lifts PauseLoads.
void FinishLoads();
// Holds background loads before they start decoding, so a test can see a load in flight.
void PauseLoads(bool paused);
// Bytes read from asset files so far, on any thread: it grows while a decode goes on.
std::uint64_t AssetBytesRead();
// Width and height of a loaded picture; false for a handle that holds none.
bool GraphSize(int graphHandle, int* width, int* height);
// A loaded sound's decoded samples as the mixer holds them, as floats in -1..1 interleaved
// by channel; false for a handle that holds none.
bool SoundSamples(int soundHandle, std::vector<float>* samples, int* rate, int* channels);
// The window's current size in pixels.
void WindowSize(int* width, int* height);

}  // namespace sdl_testing
