// Test control of the scripted back end: it opens no window and never waits. Every
// platform call is recorded with its arguments; the test feeds key states frame by frame,
// closes the window on cue and finishes background loads when it says so.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace scripted {

// One recorded platform call. `frame` counts the ScreenFlip calls made before it; `args`
// holds the arguments separated by single spaces (ints in decimal, floating-point values
// with %.9g, texts as they are, formatted texts after formatting).
struct Call {
  int frame = 0;
  std::string op;
  std::string args;
};

// The key state of one frame: which key codes are down.
using KeyScript = std::function<void(int frame, char keys[256])>;

// Forgets every call, load and setting: a fresh process.
void Reset();
// The pads' inputs of one frame, by PAD_SOUTH ... PAD_STICK_RIGHT: which are held.
using PadScript = std::function<void(int frame, char inputs[])>;

// Makes DxLib_Init fail.
void FailInit();
// Key states for every later GetHitKeyStateAll and CheckHitKey; `frame` is the number of
// ScreenFlip calls made so far.
void SetKeys(KeyScript script);
// Pad inputs for every later CheckHitPad, and as GetHitKeyStateAll sees them: the D-pad as
// LEFT and RIGHT, south and Start as SPACE (no pad: nothing held).
void SetPads(PadScript script);
// The window is open again, and ProcessMessage reports it closed once `frame` ScreenFlip
// calls have been made.
void CloseAtFrame(int frame);
// The window is closed at once.
void CloseWindow();
// Loads of this path fail (-1 when not in the background; a failed background load).
void FailLoad(const std::string& path);
// A play of a sound loaded from this path lasts this many frames (default: 0, it ends at once).
void SetSoundFrames(const std::string& path, int frames);
// Finishes up to n pending background loads (all when n < 0), oldest first.
void FinishLoads(int n = -1);
// Background loads finish by themselves this many frames after they start (-1: never,
// only FinishLoads does it; the default is 0, usable at the next ScreenFlip).
void SetLoadFrames(int frames);

// Which calls are recorded (all by default); long races keep only what a test looks at.
void SetRecordFilter(std::function<bool(int frame, const std::string& op)> keep);
// Everything recorded so far, in call order.
const std::vector<Call>& Calls();
// The recorded calls of one operation.
std::vector<Call> CallsOf(const std::string& op);
// The recorded calls of one operation made in one frame.
std::vector<Call> CallsOf(const std::string& op, int frame);
// ScreenFlip calls made so far.
int Frames();
// The path a handle was loaded from ("" for none).
std::string PathOf(int handle);
// Whether a handle's load has finished and succeeded.
bool Usable(int handle);
// Whether the window is windowed (TRUE) or full-screen (FALSE) now.
int WindowMode();
// Delivers a window message to the installed hook, as the SDL layer does from its events.
void SendMessage(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam);

}  // namespace scripted
