// The SDL back end's system calls on Linux and its kin: signals, the display, sleeping, the
// process's CPU time and the devices a GPU driver would draw through.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include <SDL.h>
#include <unistd.h>

#include "platform/sdl/sdl_system.h"

namespace zsdl {
namespace {

struct sigaction g_oldInt {};
struct sigaction g_oldTerm {};

// A second request while the first is being handled (a shutdown stuck on a sound device
// that no longer answers, say) ends the game at once, as a shell would report a signal.
extern "C" void OnStopSignal(int signal) {
  if (!AskStop()) return;
  static const char line[] = "zorvan: asked to stop again: ending at once\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
  _exit(128 + signal);
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

// Without a display SDL would quietly fall back to a driver that shows nothing, and the
// game would run unseen; only a driver asked for by name (as the tests do) may be one.
bool ChooseVideoDriver() {
  if (IsSet("SDL_VIDEODRIVER")) return true;
  if (IsSet("WAYLAND_DISPLAY")) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, IsSet("DISPLAY") ? "wayland,x11" : "wayland");
    return true;
  }
  if (IsSet("DISPLAY")) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    return true;
  }
  ReportStartFailure("cannot open a window: no display (DISPLAY is not set)");
  return false;
}

void BeginSystemHooks() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g_oldInt);
  sigaction(SIGTERM, &action, &g_oldTerm);
}

void EndSystemHooks() {
  sigaction(SIGINT, &g_oldInt, nullptr);
  sigaction(SIGTERM, &g_oldTerm, nullptr);
}

void ReportStartFailure(const std::string& why) {
  std::fprintf(stderr, "zorvan: %s\n", why.c_str());
}

// The kernel's timers wake a sleeper within some tens of microseconds, so no spinning.
void SleepMicroseconds(std::uint64_t us) {
  std::this_thread::sleep_for(std::chrono::microseconds(us));
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Mesa's GPU drivers draw through a DRM render node, NVIDIA's through its own device and
// WSL's through the host's; with none of them, Mesa falls back to llvmpipe or softpipe.
bool GpuDevicePresent() {
  std::error_code error;
  for (const char* device : {"/dev/nvidiactl", "/dev/dxg"}) {
    if (std::filesystem::exists(device, error)) return true;
  }
  for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

bool UnderWine() { return false; }

std::string WineOpenGlRenderer() { return {}; }

std::string Direct3DAdapter(SDL_Renderer*) { return {}; }

}  // namespace zsdl
