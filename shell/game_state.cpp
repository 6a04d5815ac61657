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

// Its fields are destroyed items first, then the rider, then the caution, head-foot and
// mushroom sprites.
Race shownRace = SeededRace();

float& distance = shownRace.distance;
float& startDistance = shownRace.startDistance;
float& goalDistance = shownRace.goalDistance;
std::int32_t& raceFrames = shownRace.raceFrames;
std::int32_t bestTime = 36000;
const float initialSpeed = kInitialSpeed;

char (&keyState)[256] = shownRace.keyState;
std::int8_t (&keyCount)[256] = shownRace.keyCount;

int roadFrames[kRoadFrames] = {};
int sePass = 0;
int bgmStart = 0;
int bgmLoop = 0;
int bgmResult = 0;
int titleImage = 0;
int yukkuriImage = 0;

std::shared_ptr<ImgBase>& mushroomSprite = shownRace.mushroomSprite;
std::shared_ptr<ImgBase>& headfootSprite = shownRace.headfootSprite;
std::shared_ptr<ImgBase>& cautionSprite = shownRace.cautionSprite;
std::shared_ptr<Watashi>& player = shownRace.player;
std::mt19937& rng = shownRace.rng;
std::uint32_t& rngSeed = shownRace.rngSeed;
std::uint64_t& rngUsed = shownRace.rngUsed;
std::vector<std::shared_ptr<Item>>& items = shownRace.items;
CautionSlot (&cautions)[kCautionSlots] = shownRace.cautions;

RaceMedia ShownMedia() { return {roadFrames, sePass, bgmStart, bgmLoop, bgmResult}; }

void SeedRaceEngine(std::uint32_t seed) { shownRace.SeedEngine(seed); }

double NextUniform() { return NextUniform(shownRace); }

void SpawnItem() { SpawnItem(shownRace); }

void DrawCautions(bool draw) {
  AgeCautions(shownRace);
  if (draw) DrawCautionSigns(shownRace);
}

void ProcessItem(std::shared_ptr<Item>& item, bool draw) {
  if (draw && item->sprite) item->sprite->Draw(item->x, item->z - distance);
  PassItem(shownRace, *item);
}

void ResetRace() { ResetRace(shownRace); }

std::uint16_t RaceStateCheck() { return RaceStateCheck(shownRace); }
