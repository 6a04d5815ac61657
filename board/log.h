// The server's log: one line on stderr per event, stamped with the server's UTC time.
#pragma once

#include <string>

namespace board {

void Log(const std::string& line);

}  // namespace board
