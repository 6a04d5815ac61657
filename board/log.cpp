/*
 * Writes each line to stderr, prefixed with the current UTC time to the second and the server's
 * name.
 */
#include "board/log.h"

#include <cstdio>
#include <ctime>

namespace board {

void Log(const std::string& line) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::fprintf(stderr, "%s zorvan-board: %s\n", stamp, line.c_str());
}

}  // namespace board
