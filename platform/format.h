// printf-style formatting into a std::string, shared by both back ends' DrawFormatString.
#pragma once

#include <cstdarg>
#include <string>

// Formats `format` with `args` as vsnprintf would, with no length limit.
std::string FormatText(const char* format, va_list args);
