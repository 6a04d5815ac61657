// The board as the game sees it: where it is (settings.ini's `board`, ZORVAN_BOARD, --board),
// the runs sent to it, and what the title and the goal screen show of it. With no board set
// none of this does anything, and nothing goes on the network.
#pragma once

#include <cstdint>
#include <string>

#include "replay/replay.h"

namespace online {

class Client;
// The board's client; none with no board set or no player's key.
Client* TheClient();

// Declares `board` and `name`; before settings::Load.
void DeclareSettings();
// Takes --board URL (or --board=URL) from the command line; other arguments are left alone.
void TakeCommandLine(int argc, char** argv);
// The board's address in force: --board, else ZORVAN_BOARD, else settings.ini; empty for none.
std::string BoardUrl();

// A run the game keeps, put in the outbox for the board (with a board set) before its replay
// is stored, so a run is never kept without its way to the board. Its name in the outbox;
// empty when it was not put there.
std::string Queue(const replay::Replay& run);
// A stored race's run went into the outbox as `queued` (empty: it did not): true when the
// goal screen is to show what the board says of it. Either way the refused runs' lines are
// looked for afresh on the next title.
bool ShowsBoardAfterRace(const std::string& queued);
// On each title frame: moves the board's requests on and draws its lines (the day's place
// beside the daily line's time, when there is one, the day's top three, a refused run's line).
void TitleFrame(std::uint32_t today, bool riddenToday);

}  // namespace online
