/*
 * Finds the board's address and the player's key and name, builds the single Client from them, and
 * drives it from the title screen. Queue writes each kept run to the outbox and kicks the client.
 * TitleFrame polls the client every frame and watches the day's board. Whenever the client's
 * answer count changes, it gathers the refused runs' lines, and it draws the day's place, the top
 * three and the latest refusal. With no board address or no usable key, no client exists and each
 * entry point returns early.
 */
#include "online/board.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>

#include "online/client.h"
#include "online/outbox.h"
#include "platform/http.h"
#include "platform/page.h"
#include "platform/platform.h"
#include "platform/player_key.h"
#include "replay/store.h"
#include "replay/text.h"
#include "settings/settings.h"
#include "race/time_display.h"

namespace online {

namespace {

// Set by TakeCommandLine; BoardUrl prefers it over ZORVAN_BOARD and settings.ini.
std::string commandLineBoard;
std::vector<std::string> refusedLines;  // shown on the title they were first found for
// Starting at the largest value makes the first TitleFrame, where Answered() is still 0, always
// differ, so the refused lines are read once at the start.
std::uint64_t answersSeen = ~std::uint64_t{0};  // refusals are looked for anew after each

// The key as 64 hex digits: player.key's text, made on first use from 32 bytes of the
// system's random source. A file that holds no key is not used and never replaced.
std::string KeyHex() {
  static const char kHex[] = "0123456789abcdef";
  std::string why;
  std::optional<std::string> text = player_key::Read(&why);
  // A read that failed with no reason is taken as no file yet; one that failed with a reason
  // leaves text empty, and the key goes unused.
  if (!text && why.empty()) {
    std::random_device source;  // getrandom, RtlGenRandom, crypto.getRandomValues
    std::string fresh;
    // Eight 32-bit words of four bytes each give the 32 bytes, low byte of each word first; each
    // byte becomes two hex digits, 64 in all.
    for (int i = 0; i < 8; ++i) {
      const std::uint32_t word = source();
      for (int b = 0; b < 4; ++b) {
        const unsigned byte = (word >> (8 * b)) & 0xffu;
        fresh += kHex[byte >> 4];
        fresh += kHex[byte & 15];
      }
    }
    // Create fails when the file already exists, and the read that follows takes whatever key the
    // other start wrote.
    if (player_key::Create(fresh + "\n", &why)) text = fresh;
    else text = player_key::Read(&why);  // another start made it first
  }
  std::string key = text.value_or("");
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' '))
    key.pop_back();
  // Upper-case digits pass here and are lowered below, so the client always holds the key in lower
  // case.
  const bool hex = key.size() == 64 && key.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  if (!hex) {
    std::fprintf(stderr, "zorvan: no runs go to the board: %s\n",
                 text ? "player.key is not a player's key (64 hex digits)" : why.c_str());
    return {};
  }
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// settings.ini's name, else the one zorvan-replay submit remembers beside the key, else the
// page's field.
std::string PlayerName() {
  std::string name = settings::Get("name");
  if (name.empty()) {
    // Only the first line counts; trailing spaces and a carriage return are cut, and a name
    // failing the same 16-character rule as settings.ini's is dropped.
    std::ifstream in("player.name");
    std::getline(in, name);
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
    if (!settings::Text(16)(name)) name.clear();
  }
  return name.empty() ? page::Name() : name;
}

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Client* TheClient() {
  static std::unique_ptr<Client> client;
  // Built once per process: a board or key missing on the first call is not looked for again, and
  // every later call returns null.
  static bool made = false;
  if (!made) {
    made = true;
    const std::string board = BoardUrl();
    if (!board.empty()) {
      const std::string key = KeyHex();
      if (!key.empty()) {
        client = std::make_unique<Client>(board, key);
        client->SetName(PlayerName());
        client->Kick();  // what an earlier start left waiting
      }
    }
  }
  return client.get();
}

void PollClient() {
  if (Client* c = TheClient()) c->Poll(Now());
}

void DeclareSettings() {
  settings::Declare({"board", "",
                     "the board your runs go to, as http://HOST:PORT (empty: none, and no "
                     "network at all); --board URL and ZORVAN_BOARD override it",
                     settings::WebAddress()});
  settings::Declare({"name", "", "your name on the board (1 to 16 characters); the goal screen "
                                 "asks for one when it is empty",
                     settings::Text(16)});
}

void TakeCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // A later --board overrides an earlier one; a bare --board as the last argument, with no URL
    // after it, is ignored.
    if (std::strcmp(argv[i], "--board") == 0 && i + 1 < argc) commandLineBoard = argv[++i];
    else if (std::strncmp(argv[i], "--board=", 8) == 0) commandLineBoard = argv[i] + 8;
  }
}

std::string BoardUrl() {
  std::string url = commandLineBoard;
  const char* from = "--board";
  if (url.empty()) {
    const char* env = std::getenv("ZORVAN_BOARD");
    if (env != nullptr) url = env;
    from = "ZORVAN_BOARD";
  }
  if (url.empty()) url = settings::Get("board");
  if (url.empty()) return page::Board();  // the board that served the page
  std::string why;
  // An address that does not parse turns the board off instead of falling back to a lower source;
  // the message is printed once per process, however often BoardUrl runs.
  if (!http::ParseAddress(url, &why)) {
    static bool said = false;
    if (!said)
      std::fprintf(stderr, "zorvan: %s: \"%s\" is not a board's address (%s); no board\n", from,
                   url.c_str(), why.c_str());
    said = true;
    return {};
  }
  return url;
}

std::string Queue(const replay::Replay& run) {
  // With no board, the run is not written to the outbox at all.
  if (BoardUrl().empty()) return {};
  std::string why, file;
  if (!outbox::Add(replay::StoredName(run), replay::Encode(run), &file, &why)) {
    std::fprintf(stderr, "zorvan: the race time %d will not go to the board: %s: %s\n",
                 static_cast<int>(run.time), outbox::kFolder, why.c_str());
    return {};
  }
  // A new run restarts a pass that had ended on an empty outbox or an unreachable board.
  if (Client* c = TheClient()) c->Kick();
  return file;
}

bool ShowsBoardAfterRace(const std::string& queued) {
  // Drops the refusal shown on the last title; new ones appear only once the client's answer count
  // changes again.
  refusedLines.clear();
  return !queued.empty() && TheClient() != nullptr;
}

void TitleFrame(std::uint32_t today, bool riddenToday) {
  Client* c = TheClient();
  if (c == nullptr) return;
  c->WatchDay("daily/" + replay::DateText(today));
  c->Poll(Now());
  // Answered() grows by one per answer, so the outbox is scanned for refusal markers only after a
  // new answer, not on every frame; reading a marker deletes it.
  if (answersSeen != c->Answered()) {
    answersSeen = c->Answered();
    for (std::string& line : outbox::TakeRefusedLines()) refusedLines.push_back(std::move(line));
  }
  // Beside the daily line's time: "Daily yyyy-mm-dd mm:ss:ff" is 25 characters of 8 pixels.
  if (riddenToday && c->DayRank() > 0)
    DrawFormatString(30 + 26 * 8, 420, GetColor(255, 160, 0), "%s of %d",
                     Ordinal(c->DayRank()).c_str(), c->DayOf());
  // DayTop holds at most the three best rows of the last fetch; the box is drawn mostly opaque
  // over the title behind it.
  if (!c->DayTop().empty()) {
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, 205);
    DrawBox(340, 362, 626, 450, GetColor(0, 0, 0), TRUE);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    DrawFormatString(352, 368, GetColor(255, 160, 0), "TODAY  %d on the board", c->DayOf());
    int y = 388;
    for (const Entry& e : c->DayTop()) {
      const TimeDisplay t = SplitTime(e.time);
      DrawFormatString(352, y, GetColor(255, 220, 120), "%s", Ordinal(e.rank).c_str());
      // %.16s caps a name at 16 bytes so it stays left of the time column at x 536.
      DrawFormatString(392, y, GetColor(255, 255, 255), "%.16s", e.name.c_str());
      DrawFormatString(536, y, GetColor(255, 220, 120), "%02d:%02d:%02d", t.minutes, t.seconds,
                       t.frames);
      y += 20;
    }
  }
  if (!refusedLines.empty()) {
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, 205);
    DrawBox(18, 455, 626, 475, GetColor(0, 0, 0), TRUE);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    // Only the newest refusal is shown, cut to 50 characters to fit its box.
    DrawFormatString(26, 457, GetColor(255, 96, 96), "Board refused a run: %.50s",
                     refusedLines.back().c_str());
  }
}

}  // namespace online
