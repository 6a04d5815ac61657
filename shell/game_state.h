// Every piece of state shared between scenes. Each lives for the whole run; scenes read
// and change them, and nothing crosses scenes in any other way. The race's state is one
// value, shownRace, the race the screen shows; the names below are its fields.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "platform/system.h"  // SystemRandomValue, the engine's seed
#include "race/draw.h"
#include "race/race.h"
#include "sprites/img_base.h"

extern Race shownRace;  // the race the scenes play and show (seeded before the entry point)

extern float& distance;       // rider's position along the road, road units (RaceScene)
extern float& startDistance;  // where the race starts, the gauge's foot (ResetScene)
extern float& goalDistance;   // where the race ends (ResetScene)
extern std::int32_t& raceFrames;  // race time in frames at 60 per second (RaceScene)
extern std::int32_t bestTime;     // best stored time in frames, 36000 for none (ResetScene)
extern const float initialSpeed;  // start speed and speed floor, road units per second

extern std::int8_t (&keyCount)[kRaceKeys];  // consecutive race frames each key has been down

extern RaceMedia raceMedia;  // the race's pictures and sounds (LoadScene)
extern int titleImage;    // graphic: the title screen (LoadScene)
extern int yukkuriImage;  // graphic: the title's occasional picture (LoadScene)

extern Watashi& player;  // the one rider
extern std::mt19937& rng;  // the race's random engine, seeded once at start-up (SpawnItem)
extern std::uint32_t& rngSeed;  // the value rng was seeded with (start-up, SeedRaceEngine)
extern std::uint64_t& rngUsed;  // rng outputs drawn since that seeding (NextUniform)
extern std::vector<Item>& items;  // items on the road, ascending z
extern CautionSlot (&cautions)[kCautionSlots];     // caution warnings (SpawnItem, DrawCautions)

// Seeds rng afresh, as at start-up: for tests and for re-running a recorded race.
void SeedRaceEngine(std::uint32_t seed);

// The race's rules and drawing one step at a time, on the shown race.

// The next output of rng as a double in [0, 1): u / 2^32.
double NextUniform();
// One frame's chance (1 in 90) of a new item 100/3 units ahead of the rider; a head-foot
// person also raises a caution warning.
void SpawnItem();
// Draws every showing caution warning at depth 0 and retires those shown for 60 frames;
// `draw` false ages them alone.
void DrawCautions(bool draw = true);
// Draws one road item and, in the frame the rider rides through it, applies its effect
// (a stored boost, or the speed halved down to initialSpeed) and takes it off the road.
void ProcessItem(Item& item, bool draw = true);
// Puts the race back to the start line: ResetScene without reading the best time.
void ResetRace();
// The shown race's state check (RaceStateCheck of race.h).
std::uint16_t RaceStateCheck();
