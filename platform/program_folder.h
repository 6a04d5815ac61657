// The running program's own folder, where the Windows build keeps the player's files (the
// settings, the log, the replays): there is no other place a player of a zip would look.
#pragma once

#include <filesystem>
#include <optional>

// Empty when the system cannot tell where the program is.
std::optional<std::filesystem::path> ProgramFolder();
