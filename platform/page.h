// What the page around the game says, in a browser (page_web.cpp); on a desktop there is no
// page and both are empty (page_none.cpp).
#pragma once

#include <string>

namespace page {

// The board that served the page, found by the page before the game starts; empty for none.
std::string Board();
// Whether the page has a name field, which takes the place of the goal screen's letters.
bool HasNameField();
// The name in the page's name field (remembered by the page); empty while there is none.
std::string Name();

}  // namespace page
