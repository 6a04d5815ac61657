// The race seed on POSIX systems (and in a browser, where emscripten asks the page's crypto).
#include <cstddef>  // emscripten's sys/random.h uses size_t without declaring it
#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "platform/system.h"

std::uint32_t SystemRandomValue() {
  std::uint32_t value = 0;
  if (getentropy(&value, sizeof value) != 0)
    throw std::system_error(errno, std::generic_category(), "the system's random source");
  return value;
}
