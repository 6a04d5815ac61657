// X11 without a window manager: nobody answers SDL's full-screen request there (a bare X
// server, a kiosk, Xvfb), so the window is sized over the display by hand.
#pragma once

#include <SDL.h>

namespace zsdl {

// After a switch to desktop full screen: when the display is X11 with no window manager,
// moves and sizes the window over its display itself. Elsewhere does nothing.
void CoverDisplayWithoutWindowManager(SDL_Window* window);

}  // namespace zsdl
