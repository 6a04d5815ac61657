// Where the player's board key is kept, one file per platform: player.key in the data folder
// (player_key_posix.cpp, mode 0600; player_key_windows.cpp), the page's local storage in a
// browser (player_key_web.cpp). Its text is the key as 64 hex digits and a line break, as
// zorvan-replay submit keeps it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace player_key {

// The key's text as stored; none when there is none yet, or it cannot be read (`why`).
std::optional<std::string> Read(std::string* why);
// Stores a new key's text where none is: false when one appeared meanwhile or it cannot be
// written.
bool Create(std::string_view text, std::string* why);

}  // namespace player_key
