// What the tool does with the operating system's files beyond the replays folder's own calls
// (files_posix.cpp, files_windows.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tool {

// The player's data folder, where the game keeps time.txt and replays/: none when nothing
// names one (no HOME nor XDG_DATA_HOME on Linux), with `why`.
std::optional<std::string> DataFolder(std::string* why);

// Puts `from` in place of `to`, replacing a file there, in one step.
bool PutInPlace(const std::string& from, const std::string& to, std::string* why);

// Writes a file only its owner can read, without replacing one: false with `why` empty when
// it is there already.
bool PutPrivate(const std::string& path, std::string_view bytes, std::string* why);

// Standard input as bytes, with no line-end translation.
void BinaryStdin();

}  // namespace tool
