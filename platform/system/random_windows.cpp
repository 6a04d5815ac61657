// The race seed on Windows: rand_s draws on the system's cryptographic source.
#define _CRT_RAND_S  // declares rand_s; it must come before every header
#include <stdlib.h>

#include <system_error>

#include "platform/system.h"

std::uint32_t SystemRandomValue() {
  unsigned int value = 0;
  if (const int failure = rand_s(&value); failure != 0)
    throw std::system_error(failure, std::generic_category(), "the system's random source");
  return value;
}
