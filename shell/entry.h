#pragma once

#include "platform/platform.h"
#include "shell/scenes.h"

// Runs the whole program from start-up to shutdown; returns the process exit code
// (1 when the platform cannot start, 0 after the scene chain has ended).
int GameMain(SceneFunc first = LoadScene);

// Alt+Enter switches between full-screen and a window; every other message is ignored.
LRESULT WindowHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
