// The options' lines of settings.ini: key.left, key.right, key.boost, pad.left, pad.right,
// pad.boost, volume.music, volume.effects and fullscreen.
#pragma once

namespace options {

// Declares the options' names with their defaults; before settings::Load.
void DeclareSettings();
// Takes the options from the settings read at start-up, before the window opens, which it
// asks to open as a window when full screen is turned off.
void LoadSettings();
// Writes the options into settings.ini; one line on stderr when the file cannot be written
// (the choices hold for this run all the same).
void KeepSettings();

}  // namespace options
