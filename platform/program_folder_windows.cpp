#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>

#include "platform/program_folder.h"

std::optional<std::filesystem::path> ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {  // a path past MAX_PATH is cut short and asked for again, longer
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::nullopt;
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path();
}
