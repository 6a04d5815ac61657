// SDL scancodes onto the PC scan-code numbering that the key table is indexed by.
#pragma once

#include <span>

namespace zsdl {

struct KeyMapping {
  int scancode;  // SDL_Scancode
  int keyCode;   // index into the 256-entry key table
};

// Every mapped key, one entry per physical key.
std::span<const KeyMapping> KeyMap();
// The key-table index for an SDL scancode, or 0 for a key the table has no slot for.
int KeyCodeForScancode(int scancode);

}  // namespace zsdl
