// The race as a value: everything its rules read and write, and the step that takes it one
// frame on. The step makes no platform call, so any number of races can be stepped at once,
// each on its own value; what the screen shows is drawn from the value afterwards (draw.h).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

// The race's own three keys, as the bits of one frame's input: what the keyboard, a pad or a
// replay's re-run give the step, and what a replay keeps of every frame.
enum RaceKey : std::uint8_t { kLeft = 1, kRight = 2, kSpace = 4 };
constexpr int kRaceKeys = 3;
// A key's counter in keyCount: LEFT, RIGHT, SPACE, in the order of their bits.
constexpr int CounterOf(RaceKey key) { return key == kLeft ? 0 : key == kRight ? 1 : 2; }

// The rider; speed, x and boosts are set by ResetRace before a race.
struct Watashi {
  float speed = 0.0f;        // road units per second; never below kInitialSpeed in a race
  float x = 0.0f;            // lateral position, -1 (left edge) .. +1 (right edge)
  std::int32_t boosts = 0;   // stored boosts, each one multiplies speed by 1.1 when spent
};

// A mushroom or head-foot person on the road, placed by SpawnItem.
struct Item {
  float x;      // lateral position, -1 .. +1
  float z;      // position along the road, on the scale of distance
  float width;  // lateral reach for the pass test: 0.3 mushroom, 0.2 head-foot person
  std::int32_t type;  // 0 mushroom, 1 head-foot person
  bool taken = false;  // ridden through: off the road, never tested again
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
constexpr float kInitialSpeed = 5.5555553f;   // nearest float to 50/9
constexpr float kStartDistance = -33.333332f;  // nearest float to -100/3
constexpr float kGoalDistance = 1758.125f;

struct Race {
  Watashi player;  // the rider

  std::uint32_t rngSeed = 5489u;  // the value rng was seeded with
  std::uint64_t rngUsed = 0;      // rng outputs drawn since that seeding
  std::mt19937 rng{5489u};        // the items' random engine; runs on across races
  std::vector<Item> items;        // ascending z

  float distance = 0.0f;       // the rider's position along the road, road units
  float startDistance = 0.0f;  // where the race starts, the gauge's foot
  float goalDistance = 0.0f;   // where the race ends
  std::int32_t raceFrames = 0;  // frames whose motion ended between start line and goal
  // Consecutive frames each race key has been down (CounterOf), wrapping after 127 as an
  // 8-bit count does: 1 on the frame it goes down, 0 in the 256th frame of a hold.
  std::int8_t keyCount[kRaceKeys] = {};
  CautionSlot cautions[kCautionSlots] = {};
  std::int32_t afterGoalFrames = 0;  // frames since the goal; the goal frame makes it 1
  float lean = 0.0f;                 // this frame's steering: -2, 0 or +2

  // What the last step did that its picture shows and the state above no longer tells:
  // where its motion began, the caution slots it drew, the items it took off the road.
  float roadDistance = 0.0f;
  std::uint32_t cautionsShown = 0;
  std::vector<std::uint32_t> taken;

  // Seeds rng afresh with no output drawn.
  void SeedEngine(std::uint32_t seed);
};

// Puts the race back to the start line: the caution slots, the items, the rider and the
// clock. The engine and the key counters are left as they are.
void ResetRace(Race& race);

// One frame of the rules with this frame's race keys (RaceKey bits): the key counters, the
// spawner, steering and motion, the items from the newest to the oldest, the caution
// warnings' ageing, the boosts and the clock, in that order.
void StepRace(Race& race, std::uint8_t keys);

// The rider rides through the item in this frame: it leaves the road and takes effect.
// False, and nothing changes, when it is off the road already or out of reach.
bool PassItem(Race& race, Item& item);

// The finished race is left in this frame (SPACE pressed two seconds after the goal).
bool LeavesRace(const Race& race);

// The race state every 60 frames, as a recorded run checks it: distance, the rider, the
// clock and every item, hashed to 16 bits (enough to name the second where two runs part).
std::uint16_t RaceStateCheck(const Race& race);

// The road animation frame (0..7) shown for a rider at `riderDistance`; it stands still
// from the goal on.
int RoadFrameIndex(float riderDistance, float goal);
