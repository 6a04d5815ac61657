// The replays folder's system calls on Windows: UTF-16 paths, and a move that never
// replaces an existing file.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/system.h"

namespace replay_io {

namespace {

// The first call returns the length with the terminating null, for example 3 for "ab"; the second
// call fills the string, which is then cut to 2. Invalid UTF-8 gives an empty string.
std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, wide.data(), n);
  wide.resize(static_cast<std::size_t>(n - 1));
  return wide;
}

// The code is read before anything else can change it. Trailing CR, LF and full stop are removed,
// and when the system has no text the result reads, for example, "cannot be written: error 5".
std::string Failure(const char* what) {
  const DWORD code = GetLastError();
  char text[256] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, n);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.'))
    message.pop_back();
  return std::string(what) + ": " + (message.empty() ? "error " + std::to_string(code) : message);
}

}  // namespace

bool MakeFolder(const std::string& folder, std::string* why) {
  // An ERROR_ALREADY_EXISTS failure counts as success, so calling this again for the same folder
  // returns true.
  if (CreateDirectoryW(Wide(folder).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
    return true;
  *why = Failure("the folder cannot be made");
  return false;
}

Put PutNew(const std::string& folder, const std::string& name, std::string_view bytes,
           std::string* why) {
  // The process id and this counter together keep two calls, in this process or another, from
  // choosing the same temporary name in the folder.
  static std::atomic<unsigned> serial{0};
  const std::wstring final = Wide(folder + "/" + name);
  const std::wstring temporary =
      Wide(folder + "/." + name + "." + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(serial++) + ".part");
  // CREATE_NEW fails rather than overwrite a file, and a share mode of 0 keeps others from opening
  // the file while it is written.
  const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = Failure("cannot be written");
    return Put::kFailed;
  }
  bool ok = true;
  while (ok && !bytes.empty()) {
    DWORD wrote = 0;
    // Each write is at most 1 MiB so its length fits a DWORD; a 3 MiB buffer takes three calls. A
    // zero-byte write ends the loop as a failure.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    ok = WriteFile(file, bytes.data(), chunk, &wrote, nullptr) && wrote > 0;
    bytes.remove_prefix(wrote);
  }
  ok = ok && FlushFileBuffers(file);
  // The reason is taken before CloseHandle, so it describes the failed write or flush and not the
  // close.
  if (!ok) *why = Failure("cannot be written");
  CloseHandle(file);
  if (!ok) {
    DeleteFileW(temporary.c_str());
    return Put::kFailed;
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the final name is taken; that case
  // returns kExists and leaves why untouched. The temporary file is deleted whichever way the move
  // fails.
  if (!MoveFileExW(temporary.c_str(), final.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS)
      *why = Failure("cannot be put in place");
    DeleteFileW(temporary.c_str());
    return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? Put::kExists
                                                                     : Put::kFailed;
  }
  return Put::kDone;
}

}  // namespace replay_io
