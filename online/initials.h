// The name the goal screen asks the arcade way, when the board has none for the player.
#pragma once

#include <string>

namespace online {

// Three letters: LEFT and RIGHT change the one under the cursor (A to Z, 0 to 9, space),
// SPACE moves on, the third SPACE gives the name. Fed one frame's keys at a time.
class Initials {
 public:
  // Keys do nothing for the first `quietFrames`, and after that only once they have been
  // up: a player tapping and steering through the goal gives no letter by it.
  explicit Initials(int quietFrames = 0) : quiet_(quietFrames) {}
  // Returns the name once given, spaces at both ends trimmed (empty when all three were
  // spaces: asked again).
  bool Frame(bool left, bool right, bool space);
  const char* Letters() const { return letters_; }
  int Cursor() const { return cursor_; }
  std::string Name() const;

 private:
  char letters_[4] = {'A', 'A', 'A', '\0'};
  int cursor_ = 0;
  int quiet_;
  int heldLeft_ = -1, heldRight_ = -1;  // -1: not yet seen up
  bool spaceUp_ = false;
};

}  // namespace online
