// The goal screen's board part: the name asked the arcade way, then where the run stands.
#pragma once

#include <string>

#include "shell/scenes.h"

namespace online {

class Client;
Client* TheClient();

// Three letters: LEFT and RIGHT change the one under the cursor (A to Z, 0 to 9, space),
// SPACE moves on, the third SPACE gives the name. Fed one frame's keys at a time.
class Initials {
 public:
  // Returns the name once given, spaces at both ends trimmed (empty when all three were
  // spaces: asked again).
  bool Frame(bool left, bool right, bool space);
  const char* Letters() const { return letters_; }
  int Cursor() const { return cursor_; }
  std::string Name() const;

 private:
  char letters_[4] = {'A', 'A', 'A', '\0'};
  int cursor_ = 0;
  int heldLeft_ = 0, heldRight_ = 0;
  bool spaceUp_ = false;
};

// The board's part of the goal screen, after the race is stored, waiting on the run put in
// the outbox as `goalFile`; the title after it.
SceneFunc GoalBoardScene(std::string goalFile);

}  // namespace online
