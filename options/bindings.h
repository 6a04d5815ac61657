// The player's keys and pad buttons for the race's three actions. The race itself only ever
// reads LEFT, RIGHT and SPACE: the bound keys are turned into those where the race reads the
// keyboard, so a replay holds the same three keys whatever was pressed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace options {

enum Action { kSteerLeft = 0, kSteerRight = 1, kBoost = 2 };
constexpr int kActions = 3;

// The key code (KEY_INPUT_*) and pad input (PAD_*) bound to an action.
int BoundKey(Action action);
int BoundPad(Action action);
// Binds a key to an action; the action that had it takes this one's old key, so every action
// keeps a key. False, and nothing changes, for a key that cannot be bound.
bool BindKey(Action action, int keyCode);
bool BindPad(Action action, int padInput);
// LEFT, RIGHT and SPACE for every action, D-pad left and right and south for the pad.
void ResetBindings();

// ESC, Enter and Alt (Alt+Enter switches the window) and codes no key has are never bound;
// nor Start, Guide and Back of a pad, nor the stick, which always steers.
bool KeyBindable(int keyCode);
bool PadBindable(int padInput);

// A pad input's name in settings.ini ("a" is south, "b" east, "dpleft" ...), the code for a
// name (-1 for none), and how the screen shows it ("south (A)").
std::string_view PadName(int padInput);
int PadByName(std::string_view name);
std::string_view PadLabel(int padInput);

// This race frame's keys, as the race's own bits (race/race.h): LEFT, RIGHT and SPACE from
// the bound keys and pad buttons (the stick steers, Start boosts), as a replay's re-run
// gives them.
std::uint8_t ReadRaceKeys();

}  // namespace options
