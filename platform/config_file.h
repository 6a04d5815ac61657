// The settings file's operating-system calls, one file per platform: config_posix.cpp
// (the XDG configuration folder), config_windows.cpp (beside the executable), config_web.cpp
// (the browser's local storage).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace config_file {

// Where the settings file is, as a player would look for it.
std::string Where();
// Its text; none when there is no file yet or it cannot be read (then `why` says why).
std::optional<std::string> Read(std::string* why);
// Writes the whole text under a temporary name, syncs it and moves it into place, so the
// file is always the old text or the new one.
bool Write(std::string_view text, std::string* why);

}  // namespace config_file
