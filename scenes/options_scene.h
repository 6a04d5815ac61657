// The options screen, opened with ESC on the title.
#pragma once

// On the title: true once ESC is pressed after being seen up during this visit.
bool OptionsWanted(bool& escSeenUp);
// Runs the options screen over the title picture until it is left, and waits for every key
// to be let go so none goes on to the title. False when the window was closed.
bool RunOptions();
