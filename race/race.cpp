#include "race/race.h"

#include <cmath>
#include <cstring>

#include "race/spawner.h"

void Race::SeedEngine(std::uint32_t seed) {
  rngSeed = seed;
  rngUsed = 0;
  rng.seed(seed);
}

void ResetRace(Race& race) {
  for (CautionSlot& slot : race.cautions) slot = CautionSlot{};
  race.items.clear();

  race.player.speed = kInitialSpeed;
  race.startDistance = kStartDistance;
  race.distance = kStartDistance;
  race.goalDistance = kGoalDistance;
  race.raceFrames = 0;
  race.player.x = 0.0f;
  race.player.boosts = 0;
  race.afterGoalFrames = 0;
}

int RoadFrameIndex(float riderDistance, float goal) {
  const float d = riderDistance - goal;
  const float m = d > 0.0f ? riderDistance - d : riderDistance;
  const float t = (m * 3.0f + 1000.0f) / 10.0f;
  const auto n = static_cast<std::int64_t>(static_cast<double>(t) * 8.0);
  return static_cast<int>(n % 8);
}

bool PassItem(Race& race, Item& item) {
  const float dz = item.z - race.distance;
  if (item.taken) return false;

  Watashi& rider = race.player;
  const bool withinReach = item.width > std::fabs(item.x - rider.x);
  const bool passed = dz < 0.0f;
  const bool withinLastStep = rider.speed / 60.0f + dz > 0.0f;
  if (!(withinReach && passed && withinLastStep)) return false;

  item.taken = true;
  if (item.type == kItemMushroom) {
    rider.boosts += 1;
  } else if (item.type == kItemHeadFoot) {
    rider.speed = rider.speed * 0.5f;
    if (kInitialSpeed > rider.speed) rider.speed = kInitialSpeed;
  }
  return true;
}

namespace {

void CountKeys(Race& race, std::uint8_t keys) {
  for (const RaceKey key : {kLeft, kRight, kSpace}) {
    std::int8_t& count = race.keyCount[CounterOf(key)];
    count = (keys & key) != 0 ? static_cast<std::int8_t>(static_cast<std::uint8_t>(count) + 1u)
                              : std::int8_t{0};
  }
}

void SteerAndMove(Race& race) {
  race.roadDistance = race.distance;
  float lean = 0.0f;
  if (race.keyCount[CounterOf(kLeft)] != 0) lean = -2.0f;
  if (race.keyCount[CounterOf(kRight)] != 0) lean = lean + 2.0f;
  race.lean = lean;
  Watashi& rider = race.player;
  rider.x = lean / 60.0f + rider.x;
  // Leaning costs forward travel, whatever the speed.
  race.distance = (rider.speed - lean * lean * 0.5f) / 60.0f + race.distance;
  if (rider.x < -1.0f) rider.x = -1.0f;
  if (rider.x > 1.0f) rider.x = 1.0f;
}

// The newest item first, down to the oldest: a head-foot person met earlier in the frame
// halves the speed the later items' tests use. Items lie in ascending z and, from the start
// speed up, a take never raises the speed, so once a passed item is more than this frame's
// travel behind, so is every older one (rounding keeps the order): the scan stops there.
void PassItems(Race& race) {
  race.taken.clear();
  const Watashi& rider = race.player;
  for (std::size_t i = race.items.size(); i-- > 0;) {
    Item& item = race.items[i];
    if (PassItem(race, item)) {
      race.taken.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    const float dz = item.z - race.distance;
    const bool behindLastStep = dz < 0.0f && !(rider.speed / 60.0f + dz > 0.0f);
    if (behindLastStep && rider.speed >= kInitialSpeed) break;
  }
}

void SpendBoosts(Race& race) {
  Watashi& rider = race.player;
  const int c = race.keyCount[CounterOf(kSpace)];
  if (c == 1) {
    if (rider.boosts != 0) {
      rider.boosts -= 1;
      rider.speed = rider.speed * 1.1f;
    }
  } else if (c > 90) {
    while (rider.boosts != 0) {
      rider.boosts -= 1;
      rider.speed = rider.speed * 1.1f;
    }
  }
}

// Counts the frames between the start line and the goal, then the frames after it.
void RunRaceClock(Race& race) {
  if (race.distance < 0.0f) return;
  if (race.distance < race.goalDistance)
    race.raceFrames += 1;
  else
    race.afterGoalFrames += 1;
}

// FNV-1a over little-endian words: the same value on every platform.
class Check {
 public:
  void Add(std::uint32_t word) {
    for (int i = 0; i < 4; ++i) {
      hash_ ^= (word >> (8 * i)) & 0xffu;
      hash_ *= 16777619u;
    }
  }
  void Add(float value) {
    std::uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    Add(word);
  }
  std::uint32_t Value() const { return hash_; }

 private:
  std::uint32_t hash_ = 2166136261u;
};

}  // namespace

void StepRace(Race& race, std::uint8_t keys) {
  CountKeys(race, keys);
  SpawnItem(race);
  SteerAndMove(race);
  PassItems(race);
  AgeCautions(race);
  SpendBoosts(race);
  RunRaceClock(race);
}

bool LeavesRace(const Race& race) {
  return race.afterGoalFrames > 120 && race.keyCount[CounterOf(kSpace)] == 1;
}

std::uint16_t RaceStateCheck(const Race& race) {
  Check check;
  check.Add(race.distance);
  check.Add(race.player.x);
  check.Add(race.player.speed);
  check.Add(static_cast<std::uint32_t>(race.player.boosts));
  check.Add(static_cast<std::uint32_t>(race.raceFrames));
  check.Add(static_cast<std::uint32_t>(race.items.size()));
  for (const Item& item : race.items) {
    check.Add(item.x);
    check.Add(item.z);
    check.Add(static_cast<std::uint32_t>(item.type));
    check.Add(item.taken ? 0u : 1u);  // still on the road
  }
  return static_cast<std::uint16_t>(check.Value() ^ (check.Value() >> 16));
}
