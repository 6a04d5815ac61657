// Read-back hooks of the SDL2 back end, for its own tests and the asset checks only; the
// game never includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sdl_testing {

// The back buffer's pixel at (x, y) as 0xRRGGBB, read after the draws made so far.
std::uint32_t ReadPixel(int x, int y);
// The whole back buffer so, row after row; empty when it cannot be read.
std::vector<std::uint32_t> ReadScreen();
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
// SDL's name of the renderer drawing now ("software", "opengl", ...).
std::string RendererName();
// The accelerated renderer's own name as the start learnt it (GL_RENDERER, or the Direct3D
// adapter); empty when it was not asked.
std::string LearntRendererName();
// From the next DxLib_Init on: the machine is taken to have a GPU device, so the accelerated
// renderer is made and asked its name, as on a machine with a graphics card.
void AssumeGpuDevice(bool assume);
// What a measurement that finds the software renderer cheaper does: the switch, keeping
// every picture.
void SwitchToSoftwareRenderer();
// Starts measuring the renderer on the frames to come, as where no name tells.
void MeasureRenderer();
// Where that measurement is: "measuring" frames, "decoding" the pictures for the software
// renderer it chose, or "done".
std::string RendererTrialStage();

}  // namespace sdl_testing
