// What the SDL back end does differently on a desktop (sdl_desktop.cpp) and in a browser
// tab (sdl_web.cpp); CMake builds one of the two.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sdl/sdl_renderer_choice.h"

namespace zsdl {

// Before the window opens: chooses SDL's video driver and the mode the window starts in,
// given the mode asked for. False, after one line on stderr, when no window can be shown.
bool PrepareVideo(bool* windowed);
// Which renderer to draw with (ChooseRenderer): before the window opens, from what needs no
// window; then, when that is kAsk, once the accelerated renderer is made, from its name. A
// browser tab keeps the page's WebGL, which is what scales the screen to the tab.
RendererChoice RendererBeforeWindow();
RendererChoice RendererAfterCreation();
// Once the window and its renderer exist, in the mode `S().windowed` names.
void WindowOpened();
// Puts the open window into the mode `S().windowed` names.
void ApplyWindowMode();
// Whether the game runs: the window is shown (and, on a desktop, has the focus).
bool Active();
// Waits up to `ms` milliseconds for the window to change, handling what arrives.
void WaitForWindow(int ms);
// Waits until the performance counter reaches `deadline`, pumping events and taking in
// finished loads on the way; in a browser the page is drawn meanwhile.
void WaitUntil(std::uint64_t deadline);
// Whether the window is the 640x480 screen itself, scaled to the display by something else
// (the browser's page): then drawing goes straight to it, with no back buffer of its own.
bool WindowIsTheScreen();
// Whether a frame, drawn and composed, waits for its tick to be shown (so frames reach the
// display a steady period apart, whatever each cost to draw) or is shown before the wait.
bool PresentAtTick();
// Due ticks of the frame clock a late frame may take at once (FrameClock::catchUp).
int FrameClockCatchUp();
// The game asked for one key's state (CheckHitKey): a page offers buttons for the keys the
// scene on screen asks for.
void KeyAsked(int keyCode);
// The file an asset path is read from.
std::string AssetFile(const std::string& path);

}  // namespace zsdl
