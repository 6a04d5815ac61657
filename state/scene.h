// The scene chain's link: each scene runs its own frame loop and names the scene to run next,
// with what that scene is given.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

// A scene to run next. A scene that takes arguments carries them here, so what one scene
// hands the next belongs to that visit alone, never to a file of either. Empty means: end
// the program.
class SceneFunc {
 public:
  using Fn = SceneFunc (*)();

  SceneFunc() = default;
  SceneFunc(Fn scene) : id_(reinterpret_cast<Id>(scene)), run_(&RunScene) {}  // NOLINT: by name
  // A scene with the arguments of this visit.
  template <class Args>
  SceneFunc(SceneFunc (*scene)(Args), std::type_identity_t<Args> args)
      : id_(reinterpret_cast<Id>(scene)),
        given_(std::make_shared<const Args>(std::move(args))),
        run_(&RunScene<Args>) {}
  // A scene that takes arguments, given none (`Args{}`): what a test compares a scene with.
  template <class Args>
  SceneFunc(SceneFunc (*scene)(Args)) : SceneFunc(scene, Args{}) {}  // NOLINT: by name

  explicit operator bool() const { return id_ != nullptr; }
  SceneFunc operator()() const { return run_(id_, given_.get()); }
  // The same scene, whatever it is given.
  bool operator==(const SceneFunc& other) const { return id_ == other.id_; }
  // What this visit of `scene` is given; none when this is another scene.
  template <class Args>
  const Args* Given(SceneFunc (*scene)(Args)) const {
    return id_ == reinterpret_cast<Id>(scene) ? static_cast<const Args*>(given_.get()) : nullptr;
  }

 private:
  using Id = void (*)();

  // Calls the scene, with a copy of what it is given. Only ever called through run_: in the
  // browser the scene chain's frames are unwound and rewound at each of a frame's waits, and
  // these are instrumented for it by name (cmake/web.cmake), so a scene keeps the copy it
  // changes rather than a new one made at every wait.
  static SceneFunc RunScene(Id scene, const void*) { return reinterpret_cast<Fn>(scene)(); }
  template <class Args>
  static SceneFunc RunScene(Id scene, const void* given) {
    return reinterpret_cast<SceneFunc (*)(Args)>(scene)(*static_cast<const Args*>(given));
  }

  Id id_ = nullptr;
  std::shared_ptr<const void> given_;
  SceneFunc (*run_)(Id, const void*) = nullptr;
};
