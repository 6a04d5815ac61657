#include "shell/entry.h"

#ifdef _WIN32
// SDL2main's WinMain calls this with the command line, which the game does not read.
extern "C" int SDL_main(int, char**) { return GameMain(); }
#else
int main() { return GameMain(); }
#endif
