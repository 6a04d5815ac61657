// Game controllers: the D-pad and the left stick steer, the south button and Start press
// SPACE. Any number of pads may come and go while the game runs; any of them steers.
//
// Pads are read from SDL's state at every event pump rather than followed event by event: a
// pad plugged in with a button held, or a hat whose press SDL never reported, then reads as
// it is and can never be left holding a key.
#include "platform/sdl/sdl_gamepad.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/platform.h"

namespace zsdl {
namespace {

struct ButtonKey {
  SDL_GameControllerButton button;
  int keyCode;
};

// Buttons by position, not label (see StartGamepads): south is A on an Xbox pad, cross on a
// PlayStation pad and B on a Nintendo one.
constexpr ButtonKey kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, KEY_INPUT_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, KEY_INPUT_RIGHT},
    {SDL_CONTROLLER_BUTTON_A, KEY_INPUT_SPACE},
    {SDL_CONTROLLER_BUTTON_START, KEY_INPUT_SPACE},
};

struct Pad {
  SDL_JoystickID id = -1;
  SDL_GameController* controller = nullptr;
  bool left = false;
  bool right = false;
  bool space = false;
  int stick = 0;  // -1 steering left, +1 right, 0 neither
  bool inputs[PAD_INPUTS] = {};  // by the game's input numbers, for CheckHitPad
};

// The game's input numbers follow SDL's button order.
static_assert(PAD_SOUTH == SDL_CONTROLLER_BUTTON_A && PAD_DPAD_RIGHT == SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
static_assert(PAD_STICK_LEFT == SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1);

std::vector<Pad>& Pads() {
  static std::vector<Pad> pads;
  return pads;
}

// The stick's side after it moved to `value`: it keeps its side while beyond the lower
// threshold on that side, and takes a side only beyond the upper one.
int Steer(int side, int value) {
  if (side != 0 && value * side >= kStickOff) return side;
  if (value <= -kStickOn) return -1;
  if (value >= kStickOn) return 1;
  return 0;
}

void Read(Pad& pad) {
  pad.stick = Steer(pad.stick, SDL_GameControllerGetAxis(pad.controller, SDL_CONTROLLER_AXIS_LEFTX));
  pad.left = pad.stick < 0;
  pad.right = pad.stick > 0;
  pad.space = false;
  for (int b = 0; b < PAD_STICK_LEFT; ++b)
    pad.inputs[b] = SDL_GameControllerGetButton(pad.controller,
                                                static_cast<SDL_GameControllerButton>(b)) != 0;
  pad.inputs[PAD_STICK_LEFT] = pad.stick < 0;
  pad.inputs[PAD_STICK_RIGHT] = pad.stick > 0;
  for (const ButtonKey& b : kButtons) {
    if (SDL_GameControllerGetButton(pad.controller, b.button) == 0) continue;
    pad.left |= b.keyCode == KEY_INPUT_LEFT;
    pad.right |= b.keyCode == KEY_INPUT_RIGHT;
    pad.space |= b.keyCode == KEY_INPUT_SPACE;
  }
}

void Open(int deviceIndex) {
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (controller == nullptr) return;
  const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
  // Opening a pad again only counts another reference to it.
  const auto& pads = Pads();
  if (std::any_of(pads.begin(), pads.end(), [id](const Pad& p) { return p.id == id; })) {
    SDL_GameControllerClose(controller);
    return;
  }
  Pad pad;
  pad.id = id;
  pad.controller = controller;
  Read(pad);
  Pads().push_back(pad);
}

// A pad pulled out lets go of everything it held.
void Close(SDL_JoystickID id) {
  auto& pads = Pads();
  const auto it = std::find_if(pads.begin(), pads.end(), [id](const Pad& p) { return p.id == id; });
  if (it == pads.end()) return;
  SDL_GameControllerClose(it->controller);
  pads.erase(it);
}

}  // namespace

void StartGamepads() {
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void HandleGamepadEvent(const SDL_Event& event) {
  if (event.type == SDL_CONTROLLERDEVICEADDED) Open(event.cdevice.which);
  if (event.type == SDL_CONTROLLERDEVICEREMOVED) Close(event.cdevice.which);
}

void ReadGamepads() {
  for (Pad& p : Pads()) Read(p);
}

void StopGamepads() {
  for (const Pad& p : Pads()) SDL_GameControllerClose(p.controller);
  Pads().clear();
}

unsigned char GamepadKey(int keyCode) {
  for (const Pad& p : Pads()) {
    if ((keyCode == KEY_INPUT_LEFT && p.left) || (keyCode == KEY_INPUT_RIGHT && p.right) ||
        (keyCode == KEY_INPUT_SPACE && p.space)) {
      return 1;
    }
  }
  return 0;
}

unsigned char GamepadInput(int input) {
  if (input < 0 || input >= PAD_INPUTS) return 0;
  for (const Pad& p : Pads()) {
    if (p.inputs[input]) return 1;
  }
  return 0;
}

}  // namespace zsdl
