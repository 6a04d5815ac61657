// The record file's operating-system calls on Windows. The path arrives as UTF-8 and reaches
// the system as UTF-16; a line break is written as CR LF, as a text-mode stream writes it.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/system.h"

namespace record_io {
namespace {

HANDLE Handle(File file) { return reinterpret_cast<HANDLE>(file); }

std::wstring Wide(const char* utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), n);
  wide.resize(static_cast<std::size_t>(n - 1));
  return wide;
}

// Shared with every other reader and writer, as a stream opens it, and kept only when it is
// a regular file: a directory does not open this way, but a device name (CON, NUL) does.
File Open(const char* path, DWORD access, DWORD disposition) {
  const std::wstring wide = Wide(path);
  if (wide.empty()) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return kNoFile;
  }
  const HANDLE handle = CreateFileW(wide.c_str(), access,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return kNoFile;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    SetLastError(ERROR_INVALID_PARAMETER);
    return kNoFile;
  }
  return reinterpret_cast<File>(handle);
}

}  // namespace

File OpenForReading(const char* path) { return Open(path, GENERIC_READ, OPEN_EXISTING); }

File OpenForAppending(const char* path) {
  const File file = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (file != kNoFile || GetLastError() != ERROR_ACCESS_DENIED) return file;
  return Open(path, GENERIC_WRITE, OPEN_ALWAYS);
}

std::ptrdiff_t Read(File file, char* buffer, std::size_t size) {
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  return ReadFile(Handle(file), buffer, want, &n, nullptr) ? static_cast<std::ptrdiff_t>(n) : -1;
}

std::int64_t Length(File file) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(Handle(file), &size) ? size.QuadPart : -1;
}

int ByteAt(File file, std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  unsigned char byte = 0;
  DWORD n = 0;
  return ReadFile(Handle(file), &byte, 1, &n, &at) && n == 1 ? byte : -1;
}

std::size_t Append(File file, const char* data, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') text += '\r';
    text += data[i];
  }
  // Both offset halves all ones: each write goes to the end of the file as it is then.
  std::size_t written = 0;
  while (written < text.size()) {
    OVERLAPPED atEnd{};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD n = 0;
    if (!WriteFile(Handle(file), text.data() + written, static_cast<DWORD>(text.size() - written),
                   &n, &atEnd))
      break;
    if (n == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      break;
    }
    written += n;
  }
  // Counted in the caller's bytes: a line break whose CR went out without its LF is not written.
  std::size_t done = 0;
  for (std::size_t out = 0; done < size; ++done) {
    out += data[done] == '\n' ? 2 : 1;
    if (out > written) break;
  }
  return done;
}

bool Truncate(File file, std::int64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  return SetFileInformationByHandle(Handle(file), FileEndOfFileInfo, &end, sizeof end) != 0;
}

bool Sync(File file) { return FlushFileBuffers(Handle(file)) != 0; }

void Close(File file) { CloseHandle(Handle(file)); }

std::string LastFailure() {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string utf8;
  if (n > 0) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(std::max(bytes, 0)));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), utf8.data(), bytes, nullptr, nullptr);
  }
  if (text != nullptr) LocalFree(text);
  // The system's sentences end in a full stop and a line break; the message goes on after it.
  while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == '.' ||
                           utf8.back() == ' '))
    utf8.pop_back();
  return utf8.empty() ? "error " + std::to_string(code) : utf8;
}

}  // namespace record_io
