// The scene chain: each scene runs its own frame loop and names the scene to run next.
#pragma once

// A scene function, wrapped so that a scene can return a scene of its own kind.
// Empty means: end the program.
struct SceneFunc {
  using Fn = SceneFunc (*)();
  Fn fn = nullptr;

  SceneFunc() = default;
  SceneFunc(Fn f) : fn(f) {}  // NOLINT: scenes return each other by name
  explicit operator bool() const { return fn != nullptr; }
  SceneFunc operator()() const { return fn(); }
  bool operator==(const SceneFunc&) const = default;
};

// Installs the window hook, starts loading every asset, builds the rider and the sprites.
SceneFunc LoadScene();
// The title screen; leads to ResetScene on SPACE and when the window is closing.
SceneFunc TitleScene();
// Puts the race back to the start line and fetches the best time.
SceneFunc ResetScene();
// One race; RecordScene once the finished race is left, none when the window is closing.
SceneFunc RaceScene();
// Appends the race time to the record file, and keeps the race's replay.
SceneFunc RecordScene();
// Plays a stored run back as it was ridden (replay::WatchNext chooses it), then the title.
SceneFunc WatchScene();
// A race from the keyboard against a ghost, or a daily race (replay::GhostNext chooses).
SceneFunc RideScene();
