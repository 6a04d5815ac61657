/*
 * Steps three arcade letters from one frame's keys. A held LEFT or RIGHT gives single steps with a
 * cabinet-style repeat, and a SPACE press moves the cursor on or, on the third letter, gives the
 * name. Quiet frames mark every key as not yet seen up, so keys held through them do nothing until
 * released.
 */
#include "online/initials.h"

namespace online {

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
constexpr int kLetterCount = sizeof kLetters - 1;
// A held key steps once, then again every few frames after a pause, as a cabinet's does.
constexpr int kRepeatAfter = 24;
constexpr int kRepeatEvery = 6;

int Index(char c) {
  for (int i = 0; i < kLetterCount; ++i)
    if (kLetters[i] == c) return i;
  return 0;
}

bool Steps(bool down, int& held) {
  if (held < 0) {
    if (!down) held = 0;
    return false;
  }
  held = down ? held + 1 : 0;
  // Steps on the first held frame, then at frames 30, 36, 42 and so on.
  return held == 1 || (held > kRepeatAfter && (held - kRepeatAfter) % kRepeatEvery == 0);
}

}  // namespace

bool Initials::Frame(bool left, bool right, bool space) {
  if (quiet_ > 0) {
    --quiet_;
    heldLeft_ = heldRight_ = -1;
    spaceUp_ = false;
    return false;
  }
  char& letter = letters_[cursor_];
  // Wraps both ways: LEFT from A gives the space, and RIGHT from the space gives A.
  if (Steps(left, heldLeft_)) letter = kLetters[(Index(letter) + kLetterCount - 1) % kLetterCount];
  if (Steps(right, heldRight_)) letter = kLetters[(Index(letter) + 1) % kLetterCount];
  const bool press = space && spaceUp_;
  spaceUp_ = !space;
  if (!press) return false;
  if (cursor_ < 2) {
    ++cursor_;
    letters_[cursor_] = letters_[cursor_ - 1];
    return false;
  }
  cursor_ = 0;
  return true;
}

std::string Initials::Name() const {
  std::string name(letters_);
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

}  // namespace online
