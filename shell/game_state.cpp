#include "shell/game_state.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

std::uint32_t SystemRandomValue() {
  std::uint32_t value = 0;
  // The one call a platform without getentropy replaces (Windows: rand_s).
  if (getentropy(&value, sizeof value) != 0)
    throw std::system_error(errno, std::generic_category(), "the system's random source");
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
std::mt19937 rng{SystemRandomValue()};
std::vector<std::shared_ptr<Item>> items;
