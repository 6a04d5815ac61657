// Every piece of state shared between scenes. Each lives for the whole run; scenes read
// and change them, and nothing crosses scenes in any other way.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "sprites/img_base.h"

// The rider. Made once by LoadScene; speed, x and boosts are set by ResetScene before a race.
struct Watashi {
  float speed;  // road units per second; never below initialSpeed during a race
  float x;      // lateral position, -1 (left edge) .. +1 (right edge)
  std::int32_t boosts;  // stored boosts, each one multiplies speed by 1.1 when spent
  std::shared_ptr<ImgBase> sprite;       // upright
  std::shared_ptr<ImgBase> spriteRight;  // leaning right
  std::shared_ptr<ImgBase> spriteLeft;   // leaning left
};

// A mushroom or head-foot person on the road, placed by SpawnItem.
struct Item {
  float x;      // lateral position, -1 .. +1
  float z;      // position along the road, on the scale of distance
  float width;  // lateral reach for the pass test: 0.3 mushroom, 0.2 head-foot person
  std::int32_t type;  // 0 mushroom, 1 head-foot person
  std::shared_ptr<ImgBase> sprite;  // the sprite of its kind; empty once ridden through
};

// One caution warning shown over the rider's row for a head-foot person.
struct CautionSlot {
  float x;              // lateral position of the warning
  std::int32_t frames;  // frames drawn so far, 0..60
  std::int32_t active;  // 1 while showing, 0 when free
};

constexpr int kItemMushroom = 0;
constexpr int kItemHeadFoot = 1;
constexpr int kCautionSlots = 32;
constexpr int kRoadFrames = 8;

extern float distance;       // rider's position along the road, road units (RaceScene)
extern float startDistance;  // where the race starts, the gauge's foot (ResetScene)
extern float goalDistance;   // where the race ends (ResetScene)
extern std::int32_t raceFrames;   // race time in frames at 60 per second (RaceScene)
extern std::int32_t bestTime;     // best stored time in frames, 36000 for none (ResetScene)
extern const float initialSpeed;  // start speed and speed floor, road units per second

extern char keyState[256];         // this race frame's key state by key code (RaceScene)
extern std::int8_t keyCount[256];  // consecutive race frames each key has been down, wrapping

extern int roadFrames[kRoadFrames];  // graphic handles of the road animation (LoadScene)
extern int sePass;        // sound: the bike passing at the goal (LoadScene)
extern int bgmStart;      // sound: start tune, once per race (LoadScene)
extern int bgmLoop;       // sound: race tune, looped (LoadScene)
extern int bgmResult;     // sound: finish tune, looped (LoadScene)
extern int titleImage;    // graphic: the title screen (LoadScene)
extern int yukkuriImage;  // graphic: the title's occasional picture (LoadScene)

extern std::shared_ptr<ImgBase> mushroomSprite;  // shared by every mushroom (LoadScene)
extern std::shared_ptr<ImgBase> headfootSprite;  // shared by every head-foot person
extern std::shared_ptr<ImgBase> cautionSprite;   // the caution sign
extern std::shared_ptr<Watashi> player;          // the one rider (LoadScene)
extern std::mt19937 rng;  // the race's random engine, seeded once at start-up (SpawnItem)
extern std::uint32_t rngSeed;  // the value rng was seeded with (start-up, SeedRaceEngine)
extern std::uint64_t rngUsed;  // rng outputs drawn since that seeding (NextUniform)
extern std::vector<std::shared_ptr<Item>> items;  // items on the road, ascending z
extern CautionSlot cautions[kCautionSlots];       // caution warnings (SpawnItem, DrawCautions)

// Seeds rng afresh, as at start-up: for tests and for re-running a recorded race.
void SeedRaceEngine(std::uint32_t seed);

// One value from the operating system's random source (not the CPU's), rng's seed; throws
// std::system_error when the source fails.
std::uint32_t SystemRandomValue();
