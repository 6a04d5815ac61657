// The data folder and the replay tool's files on Windows: the game keeps its files beside
// its executable.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/program_folder.h"
#include "platform/system.h"

namespace file_io {

std::optional<std::string> DataFolder(std::string* why) {
  const auto folder = ProgramFolder();
  if (!folder) {
    *why = "the program's own folder cannot be found";
    return std::nullopt;
  }
  return folder->string();
}

bool PutInPlace(const std::string& from, const std::string& to, std::string* why) {
  const std::filesystem::path source(from), target(to);
  // While another program puts the same file in place, Windows denies access to it for a
  // moment: two imports at once both succeed, the later one winning.
  DWORD error = 0;
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
    Sleep(10);
  }
  *why = "cannot be put in place (Windows error " + std::to_string(error) + ")";
  return false;
}

// Windows leaves a file in the user's own folder to that user; no mode to set.
bool PutPrivate(const std::string& path, std::string_view bytes, std::string* why) {
  const std::filesystem::path temporary(path + "." + std::to_string(GetCurrentProcessId()) + ".part");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
      *why = "cannot be written";
      return false;
    }
  }
  const bool placed = MoveFileExW(temporary.c_str(), std::filesystem::path(path).c_str(),
                                  MOVEFILE_WRITE_THROUGH) != 0;
  const DWORD error = GetLastError();
  std::error_code ec;
  std::filesystem::remove(temporary, ec);
  why->clear();
  if (!placed && error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
    *why = "cannot be put in place (Windows error " + std::to_string(error) + ")";
  return placed;
}

void BinaryStdin() { _setmode(_fileno(stdin), _O_BINARY); }

}  // namespace file_io
