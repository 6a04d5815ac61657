// Game controllers in the SDL back end. They press the keyboard's own key-table entries, so
// the game reads a pad as it reads the keys; the pads' part is kept apart from the keyboard's
// and the two are joined only when the table is read.
#pragma once

#include <SDL.h>

namespace zsdl {

// The left stick steers once pushed past half its travel and lets go only when back within
// 40%, so a stick held near the edge does not flicker (each flicker would restart the key's
// count). Anything within 40% of the centre, a worn stick at rest included, steers nowhere.
constexpr int kStickOn = 16384;   // 50% of the axis range
constexpr int kStickOff = 13107;  // 40%

// Starts controller support; pads already plugged in arrive as added events. Called by
// DxLib_Init, after SDL_Init; a failure leaves the game to the keyboard.
void StartGamepads();
// Opens a pad plugged in, or lets go of one pulled out.
void HandleGamepadEvent(const SDL_Event& event);
// Takes what every pad holds from SDL's state: called at every event pump.
void ReadGamepads();
// Closes every pad: called by DxLib_End before SDL_Quit.
void StopGamepads();
// 1 while any pad holds the key-table entry `keyCode`, else 0.
unsigned char GamepadKey(int keyCode);
// 1 while any pad holds the input (PAD_SOUTH ... PAD_STICK_RIGHT), else 0.
unsigned char GamepadInput(int input);

}  // namespace zsdl
