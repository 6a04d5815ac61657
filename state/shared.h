// What every scene shares: only what outlives them all. The race and whatever else one scene
// hands the next travel as the next scene's arguments (state/scene.h); state that one scene
// alone uses stays in that scene's file.
#pragma once

#include "race/draw.h"

// The pictures and sounds, loaded once by LoadScene before the first title and never replaced.
extern RaceMedia raceMedia;  // the race's road, sprites, tunes and the passing sound
extern int titleImage;       // graphic: the title screen, also behind Options and the goal
extern int yukkuriImage;     // graphic: the title's occasional picture

// The settings are read once before the first scene and kept by their modules: settings.ini's
// lines in settings/settings.h, the keys, volumes and full screen made of them in
// options/bindings.h and options/options.h, the board in online/board.h.
