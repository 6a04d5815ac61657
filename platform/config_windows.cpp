// The settings file on Windows: settings.ini beside the executable, where the game keeps
// everything else of the player's.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>

#include "platform/config_file.h"
#include "platform/program_folder.h"

namespace config_file {

namespace {

// Without a program folder, the file is looked for in the current folder.
std::wstring FilePath() {
  return (ProgramFolder().value_or(L".") / L"settings.ini").wstring();
}

std::string Narrow(const std::wstring& wide) {
  // The first call measures the UTF-8 length and the second fills the string; a failed conversion
  // gives an empty string.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::string Failure(const std::string& what) {
  return what + ": Windows error " + std::to_string(GetLastError());
}

}  // namespace

std::string Where() { return Narrow(FilePath()); }

std::optional<std::string> Read(std::string* why) {
  // Read, write and delete sharing let another process replace the file while it is open here.
  const HANDLE file = CreateFileW(FilePath().c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A missing file or folder means there is no file yet: the result is none, and `why` is left
    // empty.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      *why = "Windows error " + std::to_string(error);
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  std::string text;
  // FILE_TYPE_DISK refuses pipes and devices, and the size is checked before the buffer is sized
  // to it.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) ||
      size.QuadPart > (1 << 20)) {
    *why = "not a regular file of at most 1 MiB";
  } else {
    text.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file is returned as empty text without calling ReadFile; otherwise a single read
    // must return every byte.
    if (!text.empty() &&
        (!ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr) ||
         got != text.size()))
      *why = Failure("cannot be read");
  }
  CloseHandle(file);
  // A failure is known only through `why`, so the caller must pass it empty.
  if (!why->empty()) return std::nullopt;
  return text;
}

bool Write(std::string_view text, std::string* why) {
  const std::wstring final = FilePath();
  // The process id keeps two running games from sharing the part file.
  const std::wstring temporary = final + L"." + std::to_wstring(GetCurrentProcessId()) + L".part";
  // The file is opened with no sharing while it is written, which is why it is closed before the
  // move.
  const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = Failure(Narrow(temporary) + " cannot be written");
    return false;
  }
  DWORD written = 0;
  bool ok = text.empty() || (WriteFile(file, text.data(), static_cast<DWORD>(text.size()),
                                       &written, nullptr) &&
                             written == text.size());
  // Buffers are flushed before the move, so the final name never holds text that has not been
  // written.
  ok = ok && FlushFileBuffers(file);
  CloseHandle(file);
  // MOVEFILE_REPLACE_EXISTING puts the new file over the old one, and MOVEFILE_WRITE_THROUGH
  // returns only once the move is flushed.
  if (!ok || !MoveFileExW(temporary.c_str(), final.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *why = Failure(Where() + " cannot be written");
    // The part file is removed on any failure, so none is left behind.
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace config_file
