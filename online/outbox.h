// Runs waiting for the board: one file each in outbox/ beside the replays, named so that
// the names sort in the order the runs were ridden. A file is put in place whole (synced,
// then linked) and removed only once the board has answered for it, so a run killed at any
// moment is either waiting or on the board; one sent twice is the same bytes, which the board
// takes as the same run.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace online::outbox {

constexpr const char* kFolder = "outbox";

// Puts a run's bytes in the outbox under `stem` (the replay's own name without its suffix);
// `name` gets the file's name there.
bool Add(const std::string& stem, const std::string& bytes, std::string* name, std::string* why);
// The names of the waiting runs, oldest first.
std::vector<std::string> Waiting();
// A waiting run's bytes.
std::optional<std::string> Bytes(const std::string& name);
// The board took it: it leaves the outbox.
void Sent(const std::string& name);
// The board refused it: it is never sent again, and its line waits to be shown once.
void Refused(const std::string& name, const std::string& line);
// The lines of refused runs not yet shown, oldest first; each is handed out once.
std::vector<std::string> TakeRefusedLines();

}  // namespace online::outbox
