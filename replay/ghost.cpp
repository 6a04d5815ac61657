#include "replay/ghost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "online/board.h"
#include "platform/platform.h"
#include "replay/engine.h"
#include "replay/run.h"
#include "replay/store.h"
#include "replay/text.h"
#include "shell/game_state.h"
#include "shell/scenes.h"
#include "title/record_file.h"

namespace replay {

namespace {

// Beyond this depth the road's steep perspective puts a rider above the top of the screen.
constexpr float kGhostView = 8.0f;

std::optional<Replay> nextGhost;
std::uint32_t nextDate = 0;

}  // namespace

GhostPath TracePath(const Replay& run) {
  GhostPath path;
  path.distance.reserve(run.frames);
  path.x.reserve(run.frames);
  path.lean.reserve(run.frames);
  RunRecorded(run, [&](std::uint32_t) {
    path.distance.push_back(distance);
    path.x.push_back(player->x);
    path.lean.push_back(static_cast<std::int8_t>((keyCount[KEY_INPUT_LEFT] != 0 ? -1 : 0) +
                                                 (keyCount[KEY_INPUT_RIGHT] != 0 ? 1 : 0)));
  });
  return path;
}

std::optional<double> GhostGap(const GhostPath& path, std::uint32_t frame, float at) {
  const auto& d = path.distance;
  // The first frame after which the ghost was at `at` or beyond; distance only grows.
  const auto it = std::lower_bound(d.begin(), d.end(), at);
  if (it == d.end()) return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(it - d.begin());
  double ghostFrame = static_cast<double>(i + 1);
  // Within that frame's step, in proportion, for hundredths finer than a frame.
  const double before = i == 0 ? -33.333332 : static_cast<double>(d[i - 1]);
  const double step = static_cast<double>(d[i]) - before;
  if (step > 0) ghostFrame -= (static_cast<double>(d[i]) - static_cast<double>(at)) / step;
  return (static_cast<double>(frame) - ghostFrame) / 60.0;
}

std::string GapText(double seconds) {
  const long hundredths = std::lround(seconds * 100.0);
  char text[32];
  std::snprintf(text, sizeof text, "%c%ld.%02ld", hundredths < 0 ? '-' : '+',
                std::labs(hundredths) / 100, std::labs(hundredths) % 100);
  return text;
}

void GhostKeyboard::DrawWithRider(float) {
  const std::uint32_t frame = Frames();
  if (frame == 0 || frame > path_.distance.size()) return;
  const std::size_t i = frame - 1;
  const float depth = path_.distance[i] - distance;
  if (!(depth > 0.0f && depth < kGhostView)) return;
  const Watashi& rider = *player;
  const auto& sprite = path_.lean[i] > 0 ? rider.spriteRight
                       : path_.lean[i] < 0 ? rider.spriteLeft
                                           : rider.sprite;
  SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
  sprite->Draw(path_.x[i], depth);
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
}

namespace {

// A box of text at the top right, on the given line.
void Label(int line, const std::string& text, unsigned int colour) {
  const int width = static_cast<int>(text.size()) * 8 + 16;
  const int top = 8 + 26 * line;
  DrawBox(632 - width, top, 632, top + 22, GetColor(0, 0, 0), TRUE);
  DrawString(640 - width, top + 3, text.c_str(), colour);
}

}  // namespace

void GhostKeyboard::DrawOverFrame() {
  int line = 0;
  if (const auto gap = GhostGap(path_, Frames(), distance)) {
    Label(line++, "GHOST " + GapText(*gap),
          *gap > 0.0 ? GetColor(255, 96, 96) : GetColor(96, 255, 128));
  }
  if (raceDailyDate != 0) Label(line, "DAILY " + DateText(raceDailyDate), GetColor(255, 160, 0));
}

void GhostNext(std::optional<Replay> run, std::uint32_t dailyDate) {
  nextGhost = std::move(run);
  nextDate = dailyDate;
}

}  // namespace replay

namespace {

// A race ridden from the keyboard with the ghost GhostNext chose, if any: the classic race
// (its time stored in time.txt and its replay kept), or one day's race (its replay alone),
// whose engine is its own and leaves the classic race's as it was.
SceneFunc Ride() {
  using namespace replay;
  const std::uint32_t date = nextDate;
  GhostPath path;
  if (nextGhost) path = TracePath(*nextGhost);  // before the first frame, never inside one
  nextGhost.reset();
  nextDate = 0;

  std::optional<SavedEngine> classic;
  if (date != 0) {
    classic.emplace(false);
    SeedRaceEngine(DailySeed(date));
  }
  ResetRace();
  bestTime = date != 0 ? BestDailyTime(date) : ReadBestTime();
  raceDailyDate = date;
  GhostKeyboard keyboard(std::move(path));
  const RaceEnd end = RunRace(keyboard, true);
  raceDailyDate = 0;
  if (end != RaceEnd::kLeft) return {};
  keyboard.Keep();
  if (date == 0) return RecordScene;
  classic.reset();
  StoreKeptRace();  // a daily time goes into its replay, not into time.txt
  return online::AfterRace();
}

}  // namespace

SceneFunc RideScene() { return Ride(); }
