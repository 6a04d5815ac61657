// What the SDL back end does on X11 itself: full screen without a window manager, where
// nobody answers SDL's full-screen request (a bare X server, a kiosk, Xvfb), so the window
// is sized over the display by hand; and a clean end when the display goes away.
#pragma once

#include <SDL.h>

namespace zsdl {

// After a switch to desktop full screen: when the display is X11 with no window manager,
// moves and sizes the window over its display itself. Elsewhere does nothing.
void CoverDisplayWithoutWindowManager(SDL_Window* window);

// Before SDL opens the display: a lost X connection, or an X error (the window destroyed
// from outside), ends the process at once with one line on stderr and exit code 1, storing
// nothing. Elsewhere does nothing.
void EndWhenDisplayLost();

}  // namespace zsdl
