/*
 * Maps SDL scancodes to key-table indices: the key list expands into a mapping array, from which a
 * zero-filled lookup table is built once, on first use, so each lookup is a single index.
 */
#include "platform/sdl/sdl_keymap.h"

#include <SDL.h>

#include <array>

#include "platform/key_table.h"

namespace zsdl {
namespace {

// Each key's name argument is dropped.
#define ZORVAN_SCANCODE(code, name, scancode) {SDL_SCANCODE_##scancode, code},
constexpr KeyMapping kMap[] = {ZORVAN_KEYS(ZORVAN_SCANCODE)};
#undef ZORVAN_SCANCODE

const std::array<unsigned char, SDL_NUM_SCANCODES>& Lookup() {
  static const auto table = [] {
    // Value-initialised, so any scancode with no mapping reads back as 0.
    std::array<unsigned char, SDL_NUM_SCANCODES> t{};
    for (const KeyMapping& m : kMap) t[static_cast<std::size_t>(m.scancode)] =
        static_cast<unsigned char>(m.keyCode);
    return t;
  }();
  return table;
}

}  // namespace

std::span<const KeyMapping> KeyMap() { return kMap; }

int KeyCodeForScancode(int scancode) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  return Lookup()[static_cast<std::size_t>(scancode)];
}

}  // namespace zsdl
