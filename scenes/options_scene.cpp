// The options screen over the title: the keys and pad buttons of the race's three actions,
// the volumes and full screen at start (options/), chosen with the arrows and SPACE.
#include "scenes/options_scene.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "options/bindings.h"
#include "options/options.h"
#include "options/settings_keys.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "state/shared.h"

namespace {

using namespace options;

// The screen's rows, top to bottom.
enum Row {
  // Key rows come before pad rows, each in action order, so row % kActions gives the action and
  // row < kPadLeft tells a key row from a pad row.
  kKeyLeft, kKeyRight, kKeyBoost, kPadLeft, kPadRight, kPadBoost,
  kMusic, kEffects, kFullScreen, kBack, kRows
};
// One y per row, with gaps where the headings sit: "GAME CONTROLLER" at 170 falls between 142 and
// 192.
constexpr int kRowY[kRows] = {98, 120, 142, 192, 214, 236, 286, 308, 358, 386};
constexpr const char* kActionNames[kActions] = {"steer left", "steer right", "boost"};

struct Heading {
  int y;
  const char* text;
};
constexpr Heading kHeadings[] = {{76, "KEYBOARD"}, {170, "GAME CONTROLLER"}, {264, "SOUND"},
                                 {336, "SCREEN"}};

// A held direction repeats after this many frames, then every kRepeatEvery.
constexpr int kRepeatAfter = 24;
constexpr int kRepeatEvery = 5;

enum Mode { kList, kKeyPrompt, kPadPrompt, kLeaving };

unsigned int Yellow() { return GetColor(255, 255, 0); }
unsigned int Plain() { return GetColor(230, 230, 230); }
unsigned int Value() { return GetColor(0, 255, 255); }

// kPadBoost (5) gives 5 % 3 = 2, which is boost, the same as kKeyBoost (2).
Action ActionOf(int row) { return static_cast<Action>(row % kActions); }

// Text drawn with its middle at x, at the font's 8 pixels a character.
void DrawCentred(int x, int y, const std::string& text, unsigned int colour) {
  // "OPTIONS", 7 characters, centred at 320, starts 28 pixels left, at x 292.
  DrawString(x - static_cast<int>(text.size()) * 4, y, text.c_str(), colour);
}

void DrawTranslucentBox(int x1, int y1, int x2, int y2, unsigned int colour, int alpha) {
  SetDrawBlendMode(DX_BLENDMODE_ALPHA, alpha);
  DrawBox(x1, y1, x2, y2, colour, TRUE);
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
}

// One box per volume step, 14 pixels apart from x 330, with the number at x 480. At volume 3,
// boxes 0 to 2 are filled orange and the rest are grey outlines.
void DrawVolume(int y, int volume, unsigned int colour) {
  for (int i = 0; i < kMaxVolume; ++i) {
    const int x = 330 + i * 14;
    DrawBox(x, y + 2, x + 10, y + 14, i < volume ? GetColor(255, 160, 0) : GetColor(90, 90, 110),
            i < volume ? TRUE : FALSE);
  }
  DrawFormatString(480, y, colour, "%d", volume);
}

class Menu {
 public:
  // The inputs already down as the screen opens, such as the ESC that opened it, are recorded so
  // they do not count as fresh presses.
  Menu() {
    GetHitKeyStateAll(before_);
    GetKeyboardStateAll(boardBefore_);
    for (int i = 0; i < PAD_INPUTS; ++i) padBefore_[i] = static_cast<char>(CheckHitPad(i));
  }

  // One frame's keys: what they change, in the mode they find.
  void Step() {
    char now[256];
    GetHitKeyStateAll(now);
    char board[256];
    GetKeyboardStateAll(board);
    char pad[PAD_INPUTS];
    for (int i = 0; i < PAD_INPUTS; ++i) pad[i] = static_cast<char>(CheckHitPad(i));
    // Counts only on the frame ESC goes down, not while it is held.
    const bool escape = now[KEY_INPUT_ESCAPE] != 0 && before_[KEY_INPUT_ESCAPE] == 0;
    switch (mode_) {
      case kList: List(now, pad, escape); break;
      case kKeyPrompt: KeyPrompt(board, escape); break;
      case kPadPrompt: PadPrompt(pad, escape); break;
      case kLeaving: break;
    }
    // Any key or pad input still down. Done waits for this to be false, so the press that left
    // does not reach the title.
    anyDown_ = std::any_of(now, now + 256, [](char k) { return k != 0; }) ||
               std::any_of(pad, pad + PAD_INPUTS, [](char k) { return k != 0; });
    // Copied only after the mode handlers run, because they compare this frame against the
    // previous one.
    std::memcpy(before_, now, sizeof before_);
    std::memcpy(boardBefore_, board, sizeof boardBefore_);
    std::memcpy(padBefore_, pad, sizeof padBefore_);
  }

  // Left, and every key let go.
  bool Done() const { return mode_ == kLeaving && !anyDown_; }

  // Settings are saved once, even if both leaving and a window close call this.
  void Keep() {
    if (!kept_) KeepSettings();
    kept_ = true;
  }

  void Draw() const {
    DrawTranslucentBox(40, 30, 600, 452, GetColor(8, 8, 36), 224);
    DrawBox(40, 30, 600, 452, GetColor(0, 200, 255), FALSE);
    DrawCentred(320, 42, "OPTIONS", Yellow());
    for (const Heading& h : kHeadings) DrawString(64, h.y, h.text, GetColor(255, 0, 0));
    for (int r = 0; r < kRows; ++r) DrawRow(r);
    DrawString(56, 424, "UP DOWN move  LEFT RIGHT change  SPACE pick  ESC leave",
               GetColor(200, 200, 200));
    if (mode_ == kKeyPrompt || mode_ == kPadPrompt) DrawPrompt();
  }

 private:
  // One counter per direction (0 up, 1 down, 2 right, 3 left). With kRepeatAfter 24 and
  // kRepeatEvery 5, a held key fires on frames 1, 25, 30, 35, and so on.
  bool Repeats(int direction, bool held) {
    int& frames = heldFrames_[direction];
    frames = held ? frames + 1 : 0;
    return frames == 1 || (frames > kRepeatAfter && (frames - kRepeatAfter) % kRepeatEvery == 1);
  }

  void List(const char now[256], const char pad[], bool escape) {
    if (escape) {
      Leave();
      return;
    }
    // Adding kRows - 1 before the modulo keeps the result non-negative, so UP from the first row
    // wraps to kBack.
    if (Repeats(0, now[KEY_INPUT_UP] != 0 || pad[PAD_DPAD_UP] != 0)) row_ = (row_ + kRows - 1) % kRows;
    if (Repeats(1, now[KEY_INPUT_DOWN] != 0 || pad[PAD_DPAD_DOWN] != 0)) row_ = (row_ + 1) % kRows;
    // RIGHT and LEFT held together cancel to 0. Only the keyboard changes values; the pad only
    // moves between rows.
    const int change = (Repeats(2, now[KEY_INPUT_RIGHT] != 0) ? 1 : 0) -
                       (Repeats(3, now[KEY_INPUT_LEFT] != 0) ? 1 : 0);
    const bool pick = now[KEY_INPUT_SPACE] != 0 && before_[KEY_INPUT_SPACE] == 0;
    switch (row_) {
      case kMusic:
        if (change != 0) {
          // The new loudness is applied to the loaded media at once.
          SetMusicVolume(MusicVolume() + change);
          ApplyVolumes(raceMedia);
        }
        break;
      case kEffects:
        if (change != 0) {
          SetEffectsVolume(EffectsVolume() + change);
          ApplyVolumes(raceMedia);
          PlaySoundMem(raceMedia.sePass, DX_PLAYTYPE_BACK, TRUE);  // the new loudness, heard
        }
        break;
      case kFullScreen:
        // Either direction or SPACE flips the stored start-up choice.
        if (change != 0 || pick) SetStartFullScreen(!StartFullScreen());
        break;
      case kBack: if (pick) Leave(); break;
      default:
        // Only the six binding rows reach this point.
        if (pick) mode_ = row_ < kPadLeft ? kKeyPrompt : kPadPrompt;
        break;
    }
  }

  // The first key pressed while the prompt shows; held keys, ESC and unbindable ones aside.
  void KeyPrompt(const char board[256], bool escape) {
    if (escape) {
      mode_ = kList;
      return;
    }
    // The first newly pressed key that BindKey accepts is bound. Refused keys are ignored and the
    // prompt keeps waiting; ESC is handled first, so it never reaches BindKey.
    for (int k = 0; k < 256; ++k) {
      if (board[k] != 0 && boardBefore_[k] == 0 && BindKey(ActionOf(row_), k)) {
        mode_ = kList;
        return;
      }
    }
  }

  void PadPrompt(const char pad[], bool escape) {
    // Back cancels on a fresh press before any binding is tried, so Back cannot be bound from
    // here.
    if (escape || (pad[PAD_BACK] != 0 && padBefore_[PAD_BACK] == 0)) {
      mode_ = kList;
      return;
    }
    for (int i = 0; i < PAD_INPUTS; ++i) {
      if (pad[i] != 0 && padBefore_[i] == 0 && BindPad(ActionOf(row_), i)) {
        mode_ = kList;
        return;
      }
    }
  }

  // Settings are saved as soon as the menu is left; Done then waits for every key to be released.
  void Leave() {
    mode_ = kLeaving;
    Keep();
  }

  void DrawRow(int r) const {
    const int y = kRowY[r];
    const bool chosen = r == row_;
    if (chosen) {
      DrawTranslucentBox(52, y - 3, 588, y + 19, GetColor(255, 255, 255), 48);
      DrawString(72, y, ">", Yellow());
    }
    const unsigned int label = chosen ? Yellow() : Plain();
    const unsigned int value = chosen ? Yellow() : Value();
    switch (r) {
      case kMusic:
        DrawString(88, y, "music volume", label);
        DrawVolume(y, MusicVolume(), value);
        break;
      case kEffects:
        DrawString(88, y, "effects volume", label);
        DrawVolume(y, EffectsVolume(), value);
        break;
      case kFullScreen:
        DrawString(88, y, "start in full screen", label);
        DrawString(330, y, StartFullScreen() ? "yes" : "no", value);
        break;
      case kBack: DrawString(88, y, "back", label); break;
      default: {
        const Action a = ActionOf(r);
        DrawString(88, y, kActionNames[a], label);
        const std::string name(r < kPadLeft ? KeyName(BoundKey(a)) : PadLabel(BoundPad(a)));
        DrawString(330, y, name.c_str(), value);
        break;
      }
    }
  }

  void DrawPrompt() const {
    DrawBox(90, 180, 550, 280, GetColor(0, 0, 0), TRUE);
    DrawBox(90, 180, 550, 280, GetColor(255, 160, 0), FALSE);
    const bool key = mode_ == kKeyPrompt;
    const std::string ask = std::string(key ? "press the new key for " : "press the new button for ") +
                            kActionNames[ActionOf(row_)];
    DrawCentred(320, 206, ask, Yellow());
    DrawCentred(320, 240, key ? "ESC cancels" : "ESC or Back cancels", GetColor(200, 200, 200));
  }

  Mode mode_ = kList;
  int row_ = 0;
  // Starting true keeps Done false until the first Step has looked at the inputs.
  bool anyDown_ = true;
  bool kept_ = false;
  int heldFrames_[4] = {1, 1, 1, 1};  // a direction held as the screen opens is not a press
  char before_[256] = {};
  char boardBefore_[256] = {};
  char padBefore_[PAD_INPUTS] = {};
};

}  // namespace

// A press counts only after ESC has been seen up during this visit, so an ESC still held from
// before does not open the screen. Down, then up, then down gives false, false, true, since wanted
// is worked out before escSeenUp is set.
bool OptionsWanted(bool& escSeenUp) {
  const bool down = CheckHitKey(KEY_INPUT_ESCAPE) != 0;
  const bool wanted = down && escSeenUp;
  if (!down) escSeenUp = true;
  return wanted;
}

bool RunOptions() {
  Menu menu;
  for (;;) {
    ClearDrawScreen();
    DrawGraph(0, 0, titleImage, TRUE);
    // Step runs before Draw, so each frame shows the change its keys made.
    menu.Step();
    menu.Draw();
    ScreenFlip();
    if (ProcessMessage() != 0) {
      menu.Keep();  // what was set is kept, as ESC would have
      return false;
    }
    if (menu.Done()) return true;
  }
}
