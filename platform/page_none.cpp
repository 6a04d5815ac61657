// A desktop has no page around the game.
#include "platform/page.h"

namespace page {

std::string Board() { return {}; }
bool HasNameField() { return false; }
std::string Name() { return {}; }

}  // namespace page
