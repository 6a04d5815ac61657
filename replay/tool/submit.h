// `zorvan-replay submit`: a run sent to a board, under the player's name and key.
#pragma once

#include <optional>
#include <string>

#include "platform/http.h"

namespace tool {

// The player's key: 32 random bytes as 64 hex digits, made on first use and kept in
// `folder`/player.key, readable by the player alone.
std::optional<std::string> PlayerKey(const std::string& folder, std::string* why);

// The name to send: the one given (trimmed), else the game's own (`name` in settings.ini),
// else the one remembered in `folder`/player.name.
std::optional<std::string> PlayerName(const std::string& folder, const std::string& given,
                                      std::string* why);
// Remembers a name the board took, for the next time; a refused name is never kept.
void KeepName(const std::string& folder, const std::string& name);

struct Submitted {
  int status = 0;           // 0: the board was not reached or did not answer as a board
  std::string line;         // what to print: the result, or the board's one line
  bool accepted = false;
};
// Sends the run's link text and prints nothing; the caller prints `line`.
Submitted Submit(const http::Address& board, const std::string& name, const std::string& key,
                 const std::string& linkText);

}  // namespace tool
