/*
 * Switches between windowed and full-screen mode on Alt+Enter and returns 0 for every message.
 */
#include "shell/entry.h"

LRESULT WindowHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)window;
  if (message == WM_SYSKEYDOWN && wParam == VK_RETURN && (lParam & ALT_HELD_FLAG) != 0)
    ChangeWindowMode(GetWindowModeFlag() == FALSE ? TRUE : FALSE);
  return 0;
}
