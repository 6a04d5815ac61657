#include "online/board.h"
#include "shell/entry.h"

#ifdef _WIN32
// SDL2main's WinMain calls this with the command line.
extern "C" int SDL_main(int argc, char** argv) {
  online::TakeCommandLine(argc, argv);
  return GameMain();
}
#else
int main(int argc, char** argv) {
  online::TakeCommandLine(argc, argv);
  return GameMain();
}
#endif
