// The SDL back end's system calls on Windows: console-control events in place of signals
// (closing the window is SDL's WM_CLOSE), a start-up failure the player can see, sleeps
// finer than the system's default 15.6 ms tick, and what names the graphics adapter.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <d3d9.h>
#include <mmsystem.h>

#include <SDL.h>

#include <cstdio>
#include <string>

#include "platform/program_folder.h"
#include "platform/sdl/sdl_system.h"
#include "platform/sdl/sdl_x11.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace zsdl {
namespace {

HANDLE g_timer = nullptr;  // a high-resolution waitable timer, where the system has them
bool g_finePeriod = false;  // else the system tick is set to 1 ms for Sleep
HANDLE g_ended = nullptr;   // set once the game has shut down

// Runs on a thread of the system's. After a close, log-off or shut-down event the process
// is ended as soon as this returns, so it first gives the game a moment to shut down.
BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      AskStop();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      AskStop();
      if (g_ended != nullptr) WaitForSingleObject(g_ended, 4000);
      return TRUE;
    default:
      return FALSE;
  }
}

std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// zorvan.log in the executable's folder, which is where the player looks for the game.
std::wstring LogPath() {
  return (ProgramFolder().value_or(std::filesystem::path()) / L"zorvan.log").wstring();
}

void AppendToLog(const std::string& line) {
  const HANDLE file = CreateFileW(LogPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond);
  const std::string text = stamp + line + "\r\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// Through void (*)(), which GCC takes for a function of any type.
template <typename Function>
Function Procedure(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

// A Windows desktop always has a display; SDL_VIDEODRIVER may still name another driver.
bool ChooseVideoDriver() { return true; }

void BeginSystemHooks() {
  if (g_ended == nullptr) g_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_ended != nullptr) ResetEvent(g_ended);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  // Windows 10 1803 and later; before that, Sleep with the tick at its finest.
  g_timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                   TIMER_ALL_ACCESS);
  if (g_timer == nullptr) g_finePeriod = timeBeginPeriod(1) == TIMERR_NOERROR;
}

void EndSystemHooks() {
  if (g_timer != nullptr) CloseHandle(g_timer);
  g_timer = nullptr;
  if (g_finePeriod) timeEndPeriod(1);
  g_finePeriod = false;
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  if (g_ended != nullptr) SetEvent(g_ended);
}

// A windowed program's stderr goes nowhere on Windows: the player gets a box and a log.
void ReportStartFailure(const std::string& why) {
  const std::string line = "zorvan: " + why;
  std::fprintf(stderr, "%s\n", line.c_str());
  AppendToLog(line);
  const std::wstring text = Wide("Zorvan " + why + "\n\nThis is also written to zorvan.log beside zorvan.exe.");
  MessageBoxW(nullptr, text.c_str(), L"Zorvan", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void SleepMicroseconds(std::uint64_t us) {
  if (g_timer != nullptr) {
    LARGE_INTEGER due{};
    due.QuadPart = -static_cast<LONGLONG>(us * 10);  // relative, in 100 ns
    if (SetWaitableTimer(g_timer, &due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(g_timer, INFINITE) == WAIT_OBJECT_0)
      return;
  }
  // Under a millisecond this yields, so the wait's last stretch spins.
  Sleep(static_cast<DWORD>(us / 1000));
}

double ProcessCpuSeconds() {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
  auto seconds = [](const FILETIME& t) {  // in 100 ns
    return static_cast<double>(static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

// Direct3D runs on every Windows machine; what it runs on is told by its adapter's name.
bool GpuDevicePresent() { return true; }

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Asked of a hidden window of its own: a window's pixel format can be set only once.
std::string WineOpenGlRenderer() {
  if (!UnderWine()) return {};
  const HMODULE gl = LoadLibraryW(L"opengl32.dll");
  if (gl == nullptr) return {};
  using CreateContext = HGLRC(WINAPI*)(HDC);
  using MakeCurrent = BOOL(WINAPI*)(HDC, HGLRC);
  using DeleteContext = BOOL(WINAPI*)(HGLRC);
  using GetString = const unsigned char*(WINAPI*)(unsigned int);
  const auto create = Procedure<CreateContext>(gl, "wglCreateContext");
  const auto makeCurrent = Procedure<MakeCurrent>(gl, "wglMakeCurrent");
  const auto destroy = Procedure<DeleteContext>(gl, "wglDeleteContext");
  const auto getString = Procedure<GetString>(gl, "glGetString");
  std::string name;
  const HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  const HDC dc = window != nullptr ? GetDC(window) : nullptr;
  if (create != nullptr && makeCurrent != nullptr && destroy != nullptr && getString != nullptr &&
      dc != nullptr) {
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 24;
    const int index = ChoosePixelFormat(dc, &format);
    if (index != 0 && SetPixelFormat(dc, index, &format)) {
      if (const HGLRC context = create(dc)) {
        if (makeCurrent(dc, context)) {
          constexpr unsigned int kGlRenderer = 0x1F01;
          if (const unsigned char* text = getString(kGlRenderer)) name = reinterpret_cast<const char*>(text);
          makeCurrent(nullptr, nullptr);
        }
        destroy(context);
      }
    }
  }
  if (dc != nullptr) ReleaseDC(window, dc);
  if (window != nullptr) DestroyWindow(window);
  FreeLibrary(gl);
  return name;
}

std::string Direct3DAdapter(SDL_Renderer* renderer) {
  IDirect3DDevice9* device = SDL_RenderGetD3D9Device(renderer);
  if (device == nullptr) return {};
  std::string name;
  IDirect3D9* d3d = nullptr;
  D3DDEVICE_CREATION_PARAMETERS created{};
  if (SUCCEEDED(device->GetCreationParameters(&created)) && SUCCEEDED(device->GetDirect3D(&d3d))) {
    D3DADAPTER_IDENTIFIER9 adapter{};
    if (SUCCEEDED(d3d->GetAdapterIdentifier(created.AdapterOrdinal, 0, &adapter))) name = adapter.Description;
    d3d->Release();
  }
  device->Release();
  return name;
}

// Windows answers SDL's full-screen request itself: nothing to cover by hand; and its
// desktop does not go away under a running program.
void CoverDisplayWithoutWindowManager(SDL_Window*) {}
void EndWhenDisplayLost() {}

}  // namespace zsdl
