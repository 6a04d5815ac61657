// The player's key in a browser: the page's local storage, as 64 hex digits, shared with the
// page's own board buttons.
#include <emscripten.h>

#include <cstdlib>

#include "platform/player_key.h"

namespace {

EM_JS(char*, StoredKey, (), {
  try {
    const hex = window.localStorage.getItem('zorvan/player.key');
    return hex === null ? 0 : stringToNewUTF8(hex);
  } catch (e) {
    return 0;
  }
});

EM_JS(int, StoreKey, (const char* hex), {
  try {
    if (window.localStorage.getItem('zorvan/player.key') !== null) return 0;
    window.localStorage.setItem('zorvan/player.key', UTF8ToString(hex));
    return 1;
  } catch (e) {
    return 0;
  }
});

int Digit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

namespace player_key {

std::optional<std::string> Read(std::string* why) {
  char* hex = StoredKey();
  if (hex == nullptr) return std::nullopt;
  std::string text(hex);
  std::free(hex);
  std::string bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = Digit(text[i]), lo = Digit(text[i + 1]);
    if (hi < 0 || lo < 0) {
      *why = "the stored key is not hex digits";
      return std::nullopt;
    }
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return bytes;
}

bool Create(std::string_view bytes, std::string* why) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  if (StoreKey(hex.c_str()) == 1) return true;
  *why = "the browser refused to keep the key";
  return false;
}

}  // namespace player_key
