// Game controllers on SDL's virtual joystick driver: plugged in and pulled out while the game
// runs, read through the same key table as the keyboard.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/sdl/sdl_fixture.h"

namespace sdltest {
namespace {

// A virtual pad, plugged in from construction until Unplug. As a game controller SDL maps it
// in its own order: button 0 is the south button, axis 0 the left stick's x.
class VirtualPad {
 public:
  VirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    desc.name = "Virtual Pad";
    Plug(desc);
  }
  explicit VirtualPad(const SDL_VirtualJoystickDesc& desc) { Plug(desc); }
  ~VirtualPad() { Unplug(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  void Hold(int button, bool down = true) { SDL_JoystickSetVirtualButton(joystick_, button, down); }
  void Release(int button) { Hold(button, false); }
  // Pushes the stick's axis to `travel` of its range, -1 (full left or up) to +1.
  void Stick(double travel, int axis = SDL_CONTROLLER_AXIS_LEFTX) {
    SDL_JoystickSetVirtualAxis(joystick_, axis, static_cast<Sint16>(std::lround(travel * 32767)));
  }
  void Hat(Uint8 value) { SDL_JoystickSetVirtualHat(joystick_, 0, value); }

  void Unplug() {
    if (joystick_ == nullptr) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
  }

 private:
  void Plug(const SDL_VirtualJoystickDesc& desc) {
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    joystick_ = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    EXPECT_NE(joystick_, nullptr) << SDL_GetError();
  }
  SDL_Joystick* joystick_ = nullptr;
};

class Gamepads : public PlatformTest {
 protected:
  // One frame's read of the key table, counting each key's frames held as the race does.
  void Frame() {
    ASSERT_EQ(GetHitKeyStateAll(table.data()), 0);
    for (int k = 0; k < 256; ++k) count[k] = table[k] != 0 ? count[k] + 1 : 0;
  }
  // The keys down in the last frame, e.g. "LEFT SPACE"; a key held twice over shows its value.
  std::string Down() const {
    std::string text;
    for (int k = 0; k < 256; ++k) {
      if (table[k] == 0) continue;
      if (!text.empty()) text += ' ';
      text += k == KEY_INPUT_LEFT    ? "LEFT"
              : k == KEY_INPUT_RIGHT ? "RIGHT"
              : k == KEY_INPUT_SPACE ? "SPACE"
                                     : "key " + std::to_string(k);
      if (table[k] != 1) text += "=" + std::to_string(table[k]);
    }
    return text;
  }
  // Frames run without focus on the dummy video driver, where SDL would drop pad presses as
  // meant for another window.
  ScopedEnv background{"SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1"};
  std::array<char, 256> table{};
  std::array<int, 256> count{};
};

TEST_F(Gamepads, APadPluggedInOnTheTitleStartsTheRaceWithItsSouthButtonOrStart) {
  // The title starts the race on the first frame it reads SPACE down after reading it up.
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(CheckHitKey(KEY_INPUT_SPACE), 0);
  VirtualPad pad;
  EXPECT_EQ(CheckHitKey(KEY_INPUT_SPACE), 0);
  pad.Hold(SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(CheckHitKey(KEY_INPUT_SPACE), 1);
  pad.Release(SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(CheckHitKey(KEY_INPUT_SPACE), 0);
  pad.Hold(SDL_CONTROLLER_BUTTON_START);
  EXPECT_EQ(CheckHitKey(KEY_INPUT_SPACE), 1);
}

TEST_F(Gamepads, EachButtonPressesItsKeyAndNoOther) {
  const std::map<int, std::string> presses = {
      {SDL_CONTROLLER_BUTTON_A, "SPACE"},
      {SDL_CONTROLLER_BUTTON_START, "SPACE"},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "LEFT"},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "RIGHT"},
  };
  VirtualPad pad;
  Frame();
  for (int button = 0; button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++button) {
    SCOPED_TRACE(SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button)));
    const std::string want = presses.contains(button) ? presses.at(button) : "";
    pad.Hold(button);
    Frame();
    EXPECT_EQ(Down(), want);
    // The options read each input as itself, and the keyboard's own part holds none of it.
    for (int input = 0; input < PAD_INPUTS; ++input)
      EXPECT_EQ(CheckHitPad(input), input == button ? 1 : 0) << input;
    std::array<char, 256> board{};
    GetKeyboardStateAll(board.data());
    EXPECT_EQ(std::count(board.begin(), board.end(), 0), 256);
    pad.Release(button);
    Frame();
    EXPECT_EQ(Down(), "");
  }
  // Every other axis, pushed all the way, steers nowhere.
  for (int axis = SDL_CONTROLLER_AXIS_LEFTY; axis < SDL_CONTROLLER_AXIS_MAX; ++axis) {
    for (const double travel : {-1.0, 1.0}) {
      pad.Stick(travel, axis);
      Frame();
      EXPECT_EQ(Down(), "")
          << SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis));
    }
    pad.Stick(0, axis);
  }
}

TEST_F(Gamepads, TheStickSteersPastHalfItsTravelAndLetsGoOnlyInsideFortyPercent) {
  VirtualPad pad;
  struct Step {
    double travel;
    const char* down;
    int count;  // frames the key has been held, as the race counts them
  };
  const Step steps[] = {
      {0.0, "", 0},     {-0.3, "", 0},        {-0.8, "LEFT", 1},  {-1.0, "LEFT", 2},
      {0.0, "", 0},     {0.3, "", 0},         {0.8, "RIGHT", 1},  {0.0, "", 0},
      // Jitter about the threshold: once on, the key stays held and its count runs on.
      {-0.48, "", 0},   {-0.52, "LEFT", 1},   {-0.45, "LEFT", 2}, {-0.55, "LEFT", 3},
      {-0.41, "LEFT", 4}, {-0.49, "LEFT", 5}, {-0.39, "", 0},     {-0.45, "", 0},
      {-0.49, "", 0},   {-0.50, "LEFT", 1},
      // Straight across from one side to the other.
      {1.0, "RIGHT", 1}, {-1.0, "LEFT", 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.travel);
    pad.Stick(step.travel);
    Frame();
    EXPECT_EQ(Down(), step.down);
    EXPECT_EQ(CheckHitPad(PAD_STICK_LEFT), Down() == "LEFT" ? 1 : 0);
    EXPECT_EQ(CheckHitPad(PAD_STICK_RIGHT), Down() == "RIGHT" ? 1 : 0);
    EXPECT_EQ(count[KEY_INPUT_LEFT] + count[KEY_INPUT_RIGHT], step.count);
  }
}

TEST_F(Gamepads, KeyboardAndPadTogetherHoldAKeyOnceAndEachLetsGoOnlyOfItsOwn) {
  VirtualPad pad;
  PushKey(true, SDL_SCANCODE_LEFT);
  Frame();
  pad.Hold(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  Frame();
  EXPECT_EQ(Down(), "LEFT");  // 1 in the table, not 2
  PushKey(false, SDL_SCANCODE_LEFT);
  Frame();
  EXPECT_EQ(Down(), "LEFT");
  PushKey(true, SDL_SCANCODE_LEFT);
  pad.Release(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  Frame();
  EXPECT_EQ(Down(), "LEFT");
  EXPECT_EQ(count[KEY_INPUT_LEFT], 4);  // one unbroken hold across both hands
  PushKey(false, SDL_SCANCODE_LEFT);
  Frame();
  EXPECT_EQ(Down(), "");

  // The D-pad and the stick of one pad are one hold too.
  pad.Hold(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  pad.Stick(1.0);
  Frame();
  pad.Release(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  Frame();
  EXPECT_EQ(Down(), "RIGHT");
  EXPECT_EQ(count[KEY_INPUT_RIGHT], 2);

  // Losing focus forgets the keyboard, whose releases would not arrive, but not the pad,
  // whose releases do.
  PushKey(true, SDL_SCANCODE_SPACE);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  EXPECT_EQ(ProcessMessage(), 0);
  Frame();
  EXPECT_EQ(Down(), "RIGHT");
  EXPECT_EQ(count[KEY_INPUT_RIGHT], 3);
}

TEST_F(Gamepads, PullingOutAPadLetsGoOfWhatItHeldAndTheOthersPlayOn) {
  VirtualPad first;
  VirtualPad second;
  first.Stick(-0.9);
  first.Hold(SDL_CONTROLLER_BUTTON_A);
  second.Hold(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  Frame();
  EXPECT_EQ(Down(), "SPACE LEFT RIGHT");
  second.Hold(SDL_CONTROLLER_BUTTON_START);
  first.Unplug();
  Frame();
  EXPECT_EQ(Down(), "SPACE RIGHT");
  EXPECT_EQ(count[KEY_INPUT_SPACE], 2);  // the second pad took over the hold
  second.Release(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  second.Hold(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  Frame();
  EXPECT_EQ(Down(), "SPACE LEFT");
  second.Unplug();
  Frame();
  EXPECT_EQ(Down(), "");
  VirtualPad third;  // plugged in again: a fresh pad that holds nothing
  Frame();
  EXPECT_EQ(Down(), "");
  third.Hold(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  Frame();
  EXPECT_EQ(Down(), "LEFT");
}

TEST_F(Gamepads, PadsPluggedInBeforeTheStartAreReadFromTheFirstFrame) {
  // A pad SDL knows only from a mapping hint: its D-pad is a hat, its south button is
  // button 1. The mapping names the virtual driver's identifier for its vendor and product
  // (without the checksum of its name, which SDL matches as well).
  ScopedEnv mapping("SDL_GAMECONTROLLERCONFIG",
                    "ff000000790000001100000000007600,Old Pad,a:b1,b:b2,start:b9,"
                    "dpleft:h0.8,dpright:h0.2,dpup:h0.1,dpdown:h0.4,leftx:a0,lefty:a1,");
  SDL_VirtualJoystickDesc old{};
  old.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  old.naxes = 2;
  old.nbuttons = 10;
  old.nhats = 1;
  old.vendor_id = 0x0079;
  old.product_id = 0x0011;
  old.name = "Old Pad";
  SDL_VirtualJoystickDesc unknown = old;  // a joystick no mapping names: not a pad
  unknown.vendor_id = 0x1234;
  unknown.name = "Flight Stick";

  TearDown();
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
  VirtualPad oldPad(old);
  VirtualPad stick(unknown);
  VirtualPad modern;
  oldPad.Hat(SDL_HAT_LEFT);
  modern.Hold(SDL_CONTROLLER_BUTTON_A);
  SDL_JoystickUpdate();
  SetUp();
  Frame();
  EXPECT_EQ(Down(), "SPACE LEFT");
  EXPECT_EQ(count[KEY_INPUT_LEFT], 1);

  oldPad.Hat(SDL_HAT_RIGHT);
  modern.Release(SDL_CONTROLLER_BUTTON_A);
  oldPad.Hold(1);
  for (int button = 0; button < 10; ++button) stick.Hold(button);
  stick.Stick(-1.0);
  Frame();
  EXPECT_EQ(Down(), "SPACE RIGHT");
  oldPad.Hat(SDL_HAT_CENTERED);
  oldPad.Release(1);
  oldPad.Hold(9);
  Frame();
  EXPECT_EQ(Down(), "SPACE");
}

}  // namespace
}  // namespace sdltest
