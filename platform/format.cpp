/*
 * Turns a printf format and its arguments into a std::string, sizing the result from a first
 * vsnprintf pass. DrawFormatString then hands the text to whichever back end's DrawFormattedText
 * is linked.
 */
#include "platform/format.h"

#include <cstdio>

#include "platform/platform.h"

std::string FormatText(const char* format, va_list args) {
  if (format == nullptr) return {};
  // Measure first on a copy: the list can be walked only once.
  va_list measure;
  va_copy(measure, args);
  char small[256];
  const int needed = std::vsnprintf(small, sizeof small, format, measure);
  va_end(measure);
  if (needed < 0) return {};
  if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, needed);
  // Example: 300 characters need 301 bytes for the terminating NUL, which the resize then cuts
  // off.
  std::string text(static_cast<std::size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(needed));
  return text;
}

int DrawFormatString(int x, int y, unsigned int color, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatText(format, args);
  va_end(args);
  return DrawFormattedText(x, y, color, text);
}
