// The scenes and what each is given. The race the screen shows is a value handed from scene
// to scene; no scene reads another's state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "race/race.h"
#include "replay/ghost.h"
#include "replay/replay.h"
#include "state/scene.h"

// The race the screen shows: its engine and key counters run on from race to race. With
// the best time its heads-up display shows, read as the race is reset.
struct ShownRace {
  Race race;
  std::int32_t bestTime = 36000;  // best stored time in frames; 36000 for none
};

// What WatchScene plays: a stored run, the word shown over it ("REPLAY", "DEMO") and, once
// the title has checked it, its race as it starts, the engine already past the run's skip.
// It plays on a race of its own and hands `shown` back to the title as it was.
struct WatchRun {
  replay::Replay run;
  std::string marker = "REPLAY";
  std::optional<Race> start;
  ShownRace shown;
};

// What RideScene rides: the classic race (dailyDate 0) or that day's race, against the
// ghost of `ghost` when there is one; `path` is its path once the title has traced it.
struct RideRun {
  std::optional<replay::Replay> ghost;
  std::uint32_t dailyDate = 0;
  std::optional<replay::GhostPath> path;
  ShownRace shown;
};

// A classic race left after its goal, and its run when the race kept one.
struct FinishedRace {
  ShownRace shown;
  std::optional<replay::Replay> kept;
};

// What the goal screen's board part shows: the race just stored (its time and the best it
// was ridden against), waiting on its run put in the board's outbox as `goalFile`.
struct GoalRun {
  ShownRace shown;
  std::int32_t time = 0;
  std::int32_t bestBefore = 36000;
  std::string goalFile;
};

// The title screen; leads to ResetScene on SPACE and when the window is closing.
SceneFunc TitleScene(ShownRace shown);
// Puts the race back to the start line and fetches the best time.
SceneFunc ResetScene(ShownRace shown);
// One race; RecordScene once the finished race is left, none when the window is closing.
SceneFunc RaceScene(ShownRace shown);
// Appends the race time to the record file, and stores the race's run beside it when the
// race kept one.
SceneFunc RecordScene(FinishedRace finished);
// Plays a stored run back as it was ridden, then the title.
SceneFunc WatchScene(WatchRun watch);
// A race from the keyboard, against a ghost or not, or a daily race.
SceneFunc RideScene(RideRun ride);
// The board's part of the goal screen, after the race is stored; the title after it.
SceneFunc GoalBoardScene(GoalRun goal);

// Where a stored race leads: the goal screen's board part when its run went into the board's
// outbox as `queued`, else the title.
SceneFunc AfterRace(ShownRace shown, std::int32_t time, std::int32_t bestBefore,
                    const std::string& queued);
