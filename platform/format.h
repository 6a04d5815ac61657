// printf-style formatting shared by both back ends: DrawFormatString lives here.
#pragma once

#include <cstdarg>
#include <string>

// Formats `format` with `args` as vsnprintf would, with no length limit.
std::string FormatText(const char* format, va_list args);

// What DrawFormatString does with its text once formatted; each back end has its own.
int DrawFormattedText(int x, int y, unsigned int color, const std::string& text);
