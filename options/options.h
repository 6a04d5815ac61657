// The options screen, opened with ESC on the title, and the choices it keeps: keys and pad
// buttons (options/bindings.h), music and effects volume, full screen at start.
#pragma once

#include "race/draw.h"

namespace options {

constexpr int kMaxVolume = 10;

int MusicVolume();    // 0 (silent) .. 10 (as the files are); the tunes
int EffectsVolume();  // the same for the sounds of passing
bool StartFullScreen();
void SetMusicVolume(int volume);  // clamped to 0..10; heard after ApplyVolumes
void SetEffectsVolume(int volume);
void SetStartFullScreen(bool fullScreen);

// Puts the volumes on the music and the race's tunes and sounds; LoadScene calls it once
// their handles exist.
void ApplyVolumes(const RaceMedia& media);

// On the title: true once ESC is pressed after being seen up during this visit.
bool OptionsWanted(bool& escSeenUp);
// Runs the options screen over the title picture until it is left, and waits for every key
// to be let go so none goes on to the title. False when the window was closed.
bool RunOptions();

}  // namespace options
