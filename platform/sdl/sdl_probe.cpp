// Opt-in present log for measured runs (make bench-frame): with ZORVAN_PRESENT_LOG_FD set to
// an open descriptor, every present writes "<count> <CLOCK_MONOTONIC ns>" as a line to it.
// Unset, it costs one test of a cached flag per frame.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/sdl/sdl_internal.h"

namespace zsdl {

void LogPresent() {
  static const int fd = [] {
    const char* value = std::getenv("ZORVAN_PRESENT_LOG_FD");
    return value != nullptr && *value != '\0' ? std::atoi(value) : -1;
  }();
  if (fd < 0) return;
  static unsigned long count = 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[48];
  const int n = std::snprintf(line, sizeof line, "%lu %lld\n", ++count,
                              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  if (n > 0 && write(fd, line, static_cast<std::size_t>(n)) < 0) return;
}

}  // namespace zsdl
