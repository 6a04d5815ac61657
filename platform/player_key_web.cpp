// The player's key in a browser: the page's local storage, its text as a file would hold it.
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

}  // namespace

namespace player_key {

std::optional<std::string> Read(std::string*) {
  char* text = StoredKey();
  if (text == nullptr) return std::nullopt;
  std::string copy(text);
  std::free(text);
  return copy;
}

bool Create(std::string_view text, std::string* why) {
  if (StoreKey(std::string(text).c_str()) == 1) return true;
  *why = "the browser refused to keep the key";
  return false;
}

}  // namespace player_key
