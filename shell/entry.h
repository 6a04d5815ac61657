// The program from start-up to shutdown: the scene chain, the first scene and the window hook.
#pragma once

#include "platform/platform.h"
#include "scenes/scenes.h"

// The game: the race's engine seeded from the system's random source, then the scene chain
// from LoadScene. A source that fails ends it there, before the window opens, with one line
// on stderr and exit code 1.
int GameMain();
// Runs the scene chain from `first` between the platform's start and end; returns the
// process exit code (1 when the platform cannot start, 0 after the chain has ended).
int GameMain(SceneFunc first);

// Installs the window hook, starts loading every asset, builds the sprites, then the title
// with `shown`.
SceneFunc LoadScene(ShownRace shown);

// Alt+Enter switches between full-screen and a window; every other message is ignored.
LRESULT WindowHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
