// The keys by name, as settings.ini and Options write them: one table of every key the
// platform reports (key_table.h).
#pragma once

#include <string_view>

// A key's name ("A", "LEFT", "SPACE", "KP_4"); empty for a code no key has.
std::string_view KeyName(int keyCode);
// The code of a key's name, 0 for a name no key has.
int KeyByName(std::string_view name);
