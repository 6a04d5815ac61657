// The replays folder's system calls, one file per platform (replay_io_posix.cpp,
// replay_io_windows.cpp).
#pragma once

#include <string>
#include <string_view>

namespace replay_io {

// Creates the folder when it is missing.
bool MakeFolder(const std::string& folder, std::string* why);

enum class Put { kDone, kExists, kFailed };
// Writes `bytes` to folder/name through a temporary file in the same folder that is synced
// and then put in place without replacing anything: kExists when the name is taken.
Put PutNew(const std::string& folder, const std::string& name, std::string_view bytes,
           std::string* why);

}  // namespace replay_io
