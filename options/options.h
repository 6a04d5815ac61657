// The choices the options screen (scenes/options_scene.h) keeps: keys and pad buttons
// (options/bindings.h), music and effects volume, full screen at start.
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

}  // namespace options
