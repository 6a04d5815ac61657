// The page's board and name field (web/board_game.js sets both).
#include <emscripten.h>

#include <cstdlib>

#include "platform/page.h"

namespace {

// Which 0 reads the board address; any other value calls the page's name function if there is one.
// An empty or non-string result gives 0, the same as none.
EM_JS(char*, PageText, (int which), {
  const text = which === 0 ? Module['zorvanBoardUrl'] : Module['zorvanName'] && Module['zorvanName']();
  return typeof text === 'string' && text.length > 0 ? stringToNewUTF8(text) : 0;
});

std::string Take(int which) {
  // Copies the text allocated by stringToNewUTF8, then frees it.
  char* text = PageText(which);
  if (text == nullptr) return {};
  std::string copy(text);
  std::free(text);
  return copy;
}

}  // namespace

namespace page {

std::string Board() { return Take(0); }
bool HasNameField() { return true; }
std::string Name() { return Take(1); }

}  // namespace page
