/*
 * Holds the key and pad input bound to each race action in two arrays, which only BindKey, BindPad
 * and ResetBindings change, and turns whatever is held into the race's LEFT, RIGHT and SPACE bits.
 * Every binding goes through Swap, so the three actions never share a key or a pad input as long
 * as they start distinct. The pad table maps each PAD_* code to its settings.ini name and its
 * on-screen label, in both directions.
 */
#include "options/bindings.h"

#include <cstring>

#include "platform/keys.h"
#include "platform/platform.h"
#include "race/race.h"

namespace options {
namespace {

// One pad input's name in settings.ini and its label on screen. kPads is indexed by the PAD_*
// code, so its order must follow that numbering.
struct PadEntry {
  const char* name;
  const char* label;
};

// By PAD_SOUTH ... PAD_STICK_RIGHT.
constexpr PadEntry kPads[PAD_INPUTS] = {
    {"a", "south (A)"}, {"b", "east (B)"}, {"x", "west (X)"}, {"y", "north (Y)"},
    {"back", "Back"}, {"guide", "Guide"}, {"start", "Start"},
    {"leftstick", "left stick in"}, {"rightstick", "right stick in"},
    {"leftshoulder", "left shoulder"}, {"rightshoulder", "right shoulder"},
    {"dpup", "D-pad up"}, {"dpdown", "D-pad down"}, {"dpleft", "D-pad left"},
    {"dpright", "D-pad right"}, {"stickleft", "stick left"}, {"stickright", "stick right"},
};

constexpr int kDefaultKeys[kActions] = {KEY_INPUT_LEFT, KEY_INPUT_RIGHT, KEY_INPUT_SPACE};
constexpr int kDefaultPads[kActions] = {PAD_DPAD_LEFT, PAD_DPAD_RIGHT, PAD_SOUTH};

// These start equal to kDefaultKeys and kDefaultPads, in Action order, so the bindings are valid
// before any settings are read.
int boundKeys[kActions] = {KEY_INPUT_LEFT, KEY_INPUT_RIGHT, KEY_INPUT_SPACE};
int boundPads[kActions] = {PAD_DPAD_LEFT, PAD_DPAD_RIGHT, PAD_SOUTH};

// Gives `action` the value `wanted`, swapping with the action that holds it.
void Swap(int (&bound)[kActions], Action action, int wanted) {
  // The loop reads bound[action] before the last line overwrites it. Example: with LEFT, RIGHT,
  // SPACE, giving kBoost LEFT turns kSteerLeft into SPACE, then kBoost into LEFT, for SPACE,
  // RIGHT, LEFT. If the action already holds `wanted`, nothing changes.
  for (int& other : bound) {
    if (other == wanted) other = bound[action];
  }
  bound[action] = wanted;
}

}  // namespace

int BoundKey(Action action) { return boundKeys[action]; }
int BoundPad(Action action) { return boundPads[action]; }

bool BindKey(Action action, int keyCode) {
  if (!KeyBindable(keyCode)) return false;
  Swap(boundKeys, action, keyCode);
  return true;
}

bool BindPad(Action action, int padInput) {
  if (!PadBindable(padInput)) return false;
  Swap(boundPads, action, padInput);
  return true;
}

void ResetBindings() {
  std::memcpy(boundKeys, kDefaultKeys, sizeof boundKeys);
  std::memcpy(boundPads, kDefaultPads, sizeof boundPads);
}

bool KeyBindable(int keyCode) {
  switch (keyCode) {
    case KEY_INPUT_ESCAPE:
    case KEY_INPUT_RETURN:
    case KEY_INPUT_NUMPADENTER:
    case KEY_INPUT_LALT:
    case KEY_INPUT_RALT:
      return false;
    default:
      return !KeyName(keyCode).empty();
  }
}

bool PadBindable(int padInput) {
  return padInput >= 0 && padInput < PAD_STICK_LEFT && padInput != PAD_START &&
         padInput != PAD_GUIDE && padInput != PAD_BACK;
}

std::string_view PadName(int padInput) {
  return padInput >= 0 && padInput < PAD_INPUTS ? kPads[padInput].name : "";
}

int PadByName(std::string_view name) {
  for (int i = 0; i < PAD_INPUTS; ++i) {
    if (name == kPads[i].name) return i;
  }
  return -1;
}

std::string_view PadLabel(int padInput) {
  return padInput >= 0 && padInput < PAD_INPUTS ? kPads[padInput].label : "";
}

std::uint8_t ReadRaceKeys() {
  char board[256];
  GetKeyboardStateAll(board);
  auto held = [&](Action a) {
    // The keyboard array is indexed by the bound key code, and the bound pad input is asked
    // through CheckHitPad; either one holds the action.
    return board[boundKeys[a]] != 0 || CheckHitPad(boundPads[a]) != 0;
  };
  // The stick and Start count on top of the bindings, because PadBindable keeps them from ever
  // being bound.
  const bool left = held(kSteerLeft) || CheckHitPad(PAD_STICK_LEFT) != 0;
  const bool right = held(kSteerRight) || CheckHitPad(PAD_STICK_RIGHT) != 0;
  const bool boost = held(kBoost) || CheckHitPad(PAD_START) != 0;
  return static_cast<std::uint8_t>((left ? kLeft : 0) | (right ? kRight : 0) | (boost ? kSpace : 0));
}

}  // namespace options
