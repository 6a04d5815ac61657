#include "shell/game_state.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/system.h"
#include "race/spawner.h"

namespace {

// The shown race, seeded before the entry point runs, so a failing random source stops the
// program before its window opens: with one line saying why and exit code 1, as any failed
// start-up.
Race SeededRace() {
  Race race;
  try {
    race.SeedEngine(SystemRandomValue());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorvan: cannot start: %s\n", e.what());
    std::fflush(stderr);
    std::_Exit(1);
  }
  return race;
}

}  // namespace

Race shownRace = SeededRace();

float& distance = shownRace.distance;
float& startDistance = shownRace.startDistance;
float& goalDistance = shownRace.goalDistance;
std::int32_t& raceFrames = shownRace.raceFrames;
std::int32_t bestTime = 36000;
const float initialSpeed = kInitialSpeed;

std::int8_t (&keyCount)[kRaceKeys] = shownRace.keyCount;

RaceMedia raceMedia;
int titleImage = 0;
int yukkuriImage = 0;

Watashi& player = shownRace.player;
std::mt19937& rng = shownRace.rng;
std::uint32_t& rngSeed = shownRace.rngSeed;
std::uint64_t& rngUsed = shownRace.rngUsed;
std::vector<Item>& items = shownRace.items;
CautionSlot (&cautions)[kCautionSlots] = shownRace.cautions;

void SeedRaceEngine(std::uint32_t seed) { shownRace.SeedEngine(seed); }

double NextUniform() { return NextUniform(shownRace); }

void SpawnItem() { SpawnItem(shownRace); }

void DrawCautions(bool draw) {
  AgeCautions(shownRace);
  if (draw) DrawCautionSigns(shownRace, raceMedia);
}

void ProcessItem(Item& item, bool draw) {
  const ImgBase* sprite = raceMedia.ItemSprite(item.type);
  if (draw && !item.taken && sprite != nullptr) sprite->Draw(item.x, item.z - distance);
  PassItem(shownRace, item);
}

void ResetRace() { ResetRace(shownRace); }

std::uint16_t RaceStateCheck() { return RaceStateCheck(shownRace); }
