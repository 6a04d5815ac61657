#include "options/bindings.h"

#include <cstring>

#include "platform/platform.h"
#include "race/race.h"

namespace options {
namespace {

struct KeyEntry {
  int code;
  const char* name;
};

// Every key the platform reports, by the names settings.ini uses.
constexpr KeyEntry kKeys[] = {
    {1, "ESC"}, {2, "1"}, {3, "2"}, {4, "3"}, {5, "4"}, {6, "5"}, {7, "6"}, {8, "7"},
    {9, "8"}, {10, "9"}, {11, "0"}, {12, "MINUS"}, {13, "EQUALS"}, {14, "BACKSPACE"},
    {15, "TAB"}, {16, "Q"}, {17, "W"}, {18, "E"}, {19, "R"}, {20, "T"}, {21, "Y"},
    {22, "U"}, {23, "I"}, {24, "O"}, {25, "P"}, {26, "LBRACKET"}, {27, "RBRACKET"},
    {28, "ENTER"}, {29, "LCTRL"}, {30, "A"}, {31, "S"}, {32, "D"}, {33, "F"}, {34, "G"},
    {35, "H"}, {36, "J"}, {37, "K"}, {38, "L"}, {39, "SEMICOLON"}, {40, "APOSTROPHE"},
    {41, "GRAVE"}, {42, "LSHIFT"}, {43, "BACKSLASH"}, {44, "Z"}, {45, "X"}, {46, "C"},
    {47, "V"}, {48, "B"}, {49, "N"}, {50, "M"}, {51, "COMMA"}, {52, "PERIOD"},
    {53, "SLASH"}, {54, "RSHIFT"}, {55, "KP_MULTIPLY"}, {56, "LALT"}, {57, "SPACE"},
    {58, "CAPSLOCK"}, {59, "F1"}, {60, "F2"}, {61, "F3"}, {62, "F4"}, {63, "F5"},
    {64, "F6"}, {65, "F7"}, {66, "F8"}, {67, "F9"}, {68, "F10"}, {69, "NUMLOCK"},
    {70, "SCROLLLOCK"}, {71, "KP_7"}, {72, "KP_8"}, {73, "KP_9"}, {74, "KP_MINUS"},
    {75, "KP_4"}, {76, "KP_5"}, {77, "KP_6"}, {78, "KP_PLUS"}, {79, "KP_1"}, {80, "KP_2"},
    {81, "KP_3"}, {82, "KP_0"}, {83, "KP_PERIOD"}, {86, "NONUSBACKSLASH"}, {87, "F11"},
    {88, "F12"}, {100, "F13"}, {101, "F14"}, {102, "F15"}, {112, "KANA"}, {115, "RO"},
    {121, "HENKAN"}, {123, "MUHENKAN"}, {125, "YEN"}, {141, "KP_EQUALS"},
    {156, "KP_ENTER"}, {157, "RCTRL"}, {181, "KP_DIVIDE"}, {183, "PRINTSCREEN"},
    {184, "RALT"}, {197, "PAUSE"}, {199, "HOME"}, {200, "UP"}, {201, "PAGEUP"},
    {203, "LEFT"}, {205, "RIGHT"}, {207, "END"}, {208, "DOWN"}, {209, "PAGEDOWN"},
    {210, "INSERT"}, {211, "DELETE"}, {219, "LGUI"}, {220, "RGUI"}, {221, "MENU"},
};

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

int boundKeys[kActions] = {KEY_INPUT_LEFT, KEY_INPUT_RIGHT, KEY_INPUT_SPACE};
int boundPads[kActions] = {PAD_DPAD_LEFT, PAD_DPAD_RIGHT, PAD_SOUTH};

// Gives `action` the value `wanted`, swapping with the action that holds it.
void Swap(int (&bound)[kActions], Action action, int wanted) {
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

std::string_view KeyName(int keyCode) {
  for (const KeyEntry& k : kKeys) {
    if (k.code == keyCode) return k.name;
  }
  return {};
}

int KeyByName(std::string_view name) {
  for (const KeyEntry& k : kKeys) {
    if (name == k.name) return k.code;
  }
  return 0;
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
    return board[boundKeys[a]] != 0 || CheckHitPad(boundPads[a]) != 0;
  };
  const bool left = held(kSteerLeft) || CheckHitPad(PAD_STICK_LEFT) != 0;
  const bool right = held(kSteerRight) || CheckHitPad(PAD_STICK_RIGHT) != 0;
  const bool boost = held(kBoost) || CheckHitPad(PAD_START) != 0;
  return static_cast<std::uint8_t>((left ? kLeft : 0) | (right ? kRight : 0) | (boost ? kSpace : 0));
}

}  // namespace options
