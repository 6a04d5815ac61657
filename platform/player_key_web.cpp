// The player's key in a browser: the page's local storage, its text as a file would hold it.
#include "platform/player_key.h"
#include "platform/web_storage.h"

namespace player_key {

namespace {
constexpr const char* kName = "zorvan-board-key";  // web/board.js keeps the same key
}

std::optional<std::string> Read(std::string*) { return web_storage::Get(kName); }

bool Create(std::string_view text, std::string* why) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (web_storage::Put(kName, std::string(text), true)) return true;
  *why = "the browser refused to keep the key, or one is there already";
  return false;
}

}  // namespace player_key
