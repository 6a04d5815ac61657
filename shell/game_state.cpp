#ifdef _WIN32
#define _CRT_RAND_S  // declares rand_s; it must come before every header
#endif
#include "shell/game_state.h"

#ifdef _WIN32
#include <stdlib.h>
#else
#include <sys/random.h>
#endif

#include <cerrno>
#include <system_error>

std::uint32_t SystemRandomValue() {
  std::uint32_t value = 0;
#ifdef _WIN32
  const int failure = rand_s(&value);
#else
  const int failure = getentropy(&value, sizeof value) != 0 ? errno : 0;
#endif
  if (failure != 0)
    throw std::system_error(failure, std::generic_category(), "the system's random source");
  return value;
}

float distance = 0.0f;
float startDistance = 0.0f;
float goalDistance = 0.0f;
std::int32_t raceFrames = 0;
std::int32_t bestTime = 36000;
const float initialSpeed = 5.5555553f;  // nearest float to 50/9

char keyState[256] = {};
std::int8_t keyCount[256] = {};

int roadFrames[kRoadFrames] = {};
int sePass = 0;
int bgmStart = 0;
int bgmLoop = 0;
int bgmResult = 0;
int titleImage = 0;
int yukkuriImage = 0;

CautionSlot cautions[kCautionSlots] = {};

// Defined in this order so that they are destroyed items first, then the rider, then
// the caution, head-foot and mushroom sprites. rng is seeded before the entry point runs,
// so a failing random source stops the program before its window opens.
std::shared_ptr<ImgBase> mushroomSprite;
std::shared_ptr<ImgBase> headfootSprite;
std::shared_ptr<ImgBase> cautionSprite;
std::shared_ptr<Watashi> player;
std::uint32_t rngSeed = SystemRandomValue();
std::uint64_t rngUsed = 0;
std::mt19937 rng{rngSeed};
std::vector<std::shared_ptr<Item>> items;

void SeedRaceEngine(std::uint32_t seed) {
  rngSeed = seed;
  rngUsed = 0;
  rng.seed(seed);
}
