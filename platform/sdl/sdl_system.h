// What the SDL back end does each operating system's own way, one file each
// (sdl_posix.cpp, sdl_windows.cpp). Free of the game's Windows-shaped names, so the Windows
// file can include the system's own headers.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Renderer;

namespace zsdl {

// Any thread, and from a signal handler: the game ends at its next check (sdl_platform.cpp).
// True when a stop had been asked already.
bool AskStop();

// Picks SDL's video driver before SDL starts; false, said by ReportStartFailure, when there
// is nothing to show a window on.
bool ChooseVideoDriver();
// From DxLib_Init to DxLib_End: the system's requests to end (SIGINT and SIGTERM, or a
// console's Ctrl+C, close, log-off and shut-down) call AskStop, and sleeps are fine-grained.
void BeginSystemHooks();
void EndSystemHooks();
// Why the game cannot start, as one line on stderr; where a windowed program has no
// terminal, also where the player sees it.
void ReportStartFailure(const std::string& why);
// Sleeps about `us` microseconds, overshooting by well under a millisecond: the frame wait
// sleeps to its deadline.
void SleepMicroseconds(std::uint64_t us);
// CPU seconds used so far by the whole process, every thread's (a renderer's own included).
double ProcessCpuSeconds();

// What tells the accelerated renderer's kind (RendererFacts). Whether the machine has a
// device a GPU driver could draw with; without one, any OpenGL there runs on the processor.
bool GpuDevicePresent();
// Whether the game runs under Wine, whose Direct3D draws with the host's OpenGL.
bool UnderWine();
// Under Wine, GL_RENDERER of that OpenGL; empty elsewhere, or when it cannot be asked.
std::string WineOpenGlRenderer();
// The adapter's description behind a Direct3D 9 renderer; empty for any other renderer.
std::string Direct3DAdapter(SDL_Renderer* renderer);

}  // namespace zsdl
