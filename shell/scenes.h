// The scene chain: each scene runs its own frame loop and names the scene to run next,
// with what that scene is given.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "race/race.h"
#include "replay/ghost.h"
#include "replay/replay.h"

// A scene to run next. A scene that takes arguments carries them here, so what one scene
// hands the next belongs to that visit alone, never to a file of either. Empty means: end
// the program.
class SceneFunc {
 public:
  using Fn = SceneFunc (*)();

  SceneFunc() = default;
  SceneFunc(Fn scene) : id_(reinterpret_cast<Id>(scene)), run_(scene) {}  // NOLINT: by name
  // A scene with the arguments of this visit.
  template <class Args>
  SceneFunc(SceneFunc (*scene)(Args), std::type_identity_t<Args> args)
      : id_(reinterpret_cast<Id>(scene)),
        run_([scene, given = std::make_shared<const Args>(std::move(args))] { return scene(*given); }) {}
  // A scene that takes arguments, given none (`Args{}`): what a test compares a scene with.
  template <class Args>
  SceneFunc(SceneFunc (*scene)(Args)) : SceneFunc(scene, Args{}) {}  // NOLINT: by name

  explicit operator bool() const { return id_ != nullptr; }
  SceneFunc operator()() const { return run_(); }
  // The same scene, whatever it is given.
  bool operator==(const SceneFunc& other) const { return id_ == other.id_; }

 private:
  using Id = void (*)();
  Id id_ = nullptr;
  std::function<SceneFunc()> run_;
};

// What WatchScene plays: a stored run, the word shown over it ("REPLAY", "DEMO") and, once
// the title has checked it, its race as it starts, the engine already past the run's skip.
struct WatchRun {
  replay::Replay run;
  std::string marker = "REPLAY";
  std::optional<Race> start;
};

// What RideScene rides: the classic race (dailyDate 0) or that day's race, against the
// ghost of `ghost` when there is one; `path` is its path once the title has traced it.
struct RideRun {
  std::optional<replay::Replay> ghost;
  std::uint32_t dailyDate = 0;
  std::optional<replay::GhostPath> path;
};

// Installs the window hook, starts loading every asset, builds the rider and the sprites.
SceneFunc LoadScene();
// The title screen; leads to ResetScene on SPACE and when the window is closing.
SceneFunc TitleScene();
// Puts the race back to the start line and fetches the best time.
SceneFunc ResetScene();
// One race; RecordScene once the finished race is left, none when the window is closing.
SceneFunc RaceScene();
// Appends the race time to the record file, and stores the race's run beside it when the
// race kept one.
SceneFunc RecordScene(std::optional<replay::Replay> kept);
// Plays a stored run back as it was ridden, then the title.
SceneFunc WatchScene(WatchRun watch);
// A race from the keyboard, against a ghost or not, or a daily race.
SceneFunc RideScene(RideRun ride);
