// The player's key on Windows: player.key in the game's folder, made where none is.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/player_key.h"

namespace player_key {

std::optional<std::string> Read(std::string* why) {
  const HANDLE file = CreateFileW(L"player.key", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) *why = "player.key: Windows error " + std::to_string(error);
    return std::nullopt;
  }
  std::string bytes(4096, '\0');
  DWORD got = 0;
  const bool ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  if (!ok) {
    *why = "player.key: Windows error " + std::to_string(GetLastError());
    return std::nullopt;
  }
  bytes.resize(got);
  return bytes;
}

bool Create(std::string_view bytes, std::string* why) {
  // CREATE_NEW claims the name only where it is free; the file is written, flushed, and only
  // then readable by others (no sharing while it is written).
  const HANDLE file = CreateFileW(L"player.key", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = "player.key cannot be written: Windows error " + std::to_string(GetLastError());
    return false;
  }
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size() && FlushFileBuffers(file);
  CloseHandle(file);
  if (!ok) {
    *why = "player.key cannot be written: Windows error " + std::to_string(GetLastError());
    DeleteFileW(L"player.key");
  }
  return ok;
}

}  // namespace player_key
