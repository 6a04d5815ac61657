#include "platform/sdl/sdl_x11.h"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(ZORVAN_HAVE_X11)
#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#endif

namespace zsdl {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(ZORVAN_HAVE_X11)

namespace {

// A running EWMH window manager announces itself on the root window.
bool HasWindowManager(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                        XA_WINDOW, &type, &format, &count, &after, &data);
  const bool present = status == Success && type == XA_WINDOW && count == 1;
  if (data != nullptr) XFree(data);
  return present;
}

// Xlib's own handlers call exit(), whose static destructors race the threads still running;
// nothing is left to save once the display is gone, so the process ends here.
[[noreturn]] void DisplayLost(const char* why) {
  char line[320];
  const int n = std::snprintf(line, sizeof line, "zorvan: the display was lost%s\n", why);
  const std::size_t length = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof line - 1);
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, length);
  _exit(1);
}

int OnXError(Display* display, XErrorEvent* error) {
  char text[160] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  char why[240];
  std::snprintf(why, sizeof why, " (X error %s on request %u.%u)", text,
                static_cast<unsigned>(error->request_code), static_cast<unsigned>(error->minor_code));
  DisplayLost(why);
}

int OnXIOError(Display*) { DisplayLost(""); }

}  // namespace

// Set before SDL starts: SDL keeps the handler it finds and calls it after its own.
void EndWhenDisplayLost() {
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXIOError);
}

void CoverDisplayWithoutWindowManager(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  if (HasWindowManager(display)) return;
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) != 0) return;
  XMoveResizeWindow(display, info.info.x11.window, bounds.x, bounds.y,
                    static_cast<unsigned>(bounds.w), static_cast<unsigned>(bounds.h));
  XRaiseWindow(display, info.info.x11.window);
  XFlush(display);
}

#else

void CoverDisplayWithoutWindowManager(SDL_Window*) {}
void EndWhenDisplayLost() {}

#endif

}  // namespace zsdl
