#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "online/board.h"
#include "platform/platform.h"
#include "race/time_display.h"
#include "records/record_file.h"
#include "replay/ghost.h"
#include "replay/run.h"
#include "replay/store.h"
#include "replay/text.h"
#include "scenes/options_scene.h"
#include "scenes/scenes.h"
#include "scenes/watch.h"
#include "state/shared.h"

namespace {

// SPACE must be seen up during this visit before a press starts a race, so a key still
// held from the finished race does not start the next one.
enum SpaceLatch { kWaitingForRelease = 1, kArmed = 2 };

void DrawBestTime() {
  // One read per frame: three reads could show a time that was never stored if the
  // file changed between them.
  const TimeDisplay t = SplitTime(ReadBestTime());
  DrawFormatString(30, 380, GetColor(255, 0, 0), "High Time %02d:%02d:%02d", t.minutes,
                   t.seconds, t.frames);
}

// An idle title plays a demo after this many frames, as an arcade cabinet does.
constexpr int kIdleFrames = 30 * 60;
// What one title frame rides again of a run it checks, a few milliseconds: an engine drawn
// this many outputs further past its seed, then this many frames of its race.
constexpr std::uint64_t kSkipAFrame = 1u << 19;
constexpr std::uint32_t kFramesAFrame = 2000;
// What one title frame reads of a replays folder its index does not know yet, a few
// milliseconds: names listed or matched with the index, and files read.
constexpr std::size_t kEntriesAFrame = 4096;
constexpr std::size_t kFilesAFrame = 48;

// The keys beside SPACE (R watch, G ghost, D daily race), each seen up during this visit
// before a press counts, the demo after 30 idle seconds, and the lines that name them.
class ExtraKeys {
 public:
  // The scene it leads to is handed `shown`, the race the title was given.
  explicit ExtraKeys(ShownRace& shown) : shown_(shown) {}

  // Where a key pressed this frame (or an idle title) leads, if anywhere. The stored runs
  // are looked at from the first frame after loading, so the first title frame comes as
  // fast as ever; R, G, D and the demo wait until they are known.
  SceneFunc Pressed() {
    char keys[256];
    GetHitKeyStateAll(keys);
    bool any = false;
    for (char k : keys) any = any || k != 0;
    idle_ = any ? 0 : idle_ + 1;
    const bool r = Fresh(KEY_INPUT_R, up_[0]);
    const bool g = Fresh(KEY_INPUT_G, up_[1]);
    const bool d = Fresh(KEY_INPUT_D, up_[2]);
    if (!Looked()) {
      idle_ = 0;
      return {};
    }

    if (check_) return Checking();
    if (r && run_) return Check(Wants::kWatch, run_);
    if (g && run_) return Check(Wants::kGhost, run_);
    if (d) {
      if (daily_) return Check(Wants::kDaily, daily_);
      return {RideScene, RideRun{std::nullopt, today_, std::nullopt, std::move(shown_)}};
    }
    if (idle_ >= kIdleFrames) {
      if (run_) return Check(Wants::kDemo, run_);
      return WatchDemo();
    }
    return {};
  }

  void DrawLines() const {
    const std::string date = replay::DateText(today_);
    if (look_) {
      DrawFormatString(30, 400, GetColor(200, 200, 200), "Reading the stored runs: %u of %u",
                       static_cast<unsigned>(look_->Read()),
                       static_cast<unsigned>(look_->ToRead()));
      DrawFormatString(30, 420, GetColor(255, 160, 0), "Daily %s", date.c_str());
      online::TitleFrame(today_, false);
      return;
    }
    DrawFormatString(30, 400, GetColor(200, 200, 200), "%s",
                     check_    ? "Checking the run: it plays once it rides as it was ridden"
                     : !run_   ? "R G: no run stored yet  D daily"
                     : shared_ ? "R G: the shared run  D daily"
                               : "R replay  G ghost  D daily");
    if (daily_) {
      const TimeDisplay t = SplitTime(daily_->time);
      DrawFormatString(30, 420, GetColor(255, 160, 0), "Daily %s %02d:%02d:%02d", date.c_str(),
                       t.minutes, t.seconds, t.frames);
    } else {
      DrawFormatString(30, 420, GetColor(255, 160, 0), "Daily %s: not ridden yet", date.c_str());
    }
    online::TitleFrame(today_, daily_.has_value());
  }

 private:
  // This frame's slice of the look at the stored runs; true once they are known. A folder
  // the index knows is known in the first frame; one it does not (the first visit after
  // an update, ten thousand files to read) takes a few milliseconds a frame.
  bool Looked() {
    if (!look_ && !looked_) {
      today_ = replay::UtcDate(static_cast<std::int64_t>(std::time(nullptr)));
      look_ = std::make_unique<replay::StoreLook>(today_);
    }
    if (!look_) return true;
    if (!look_->Advance(kEntriesAFrame, kFilesAFrame)) return false;
    replay::TitleRuns& runs = look_->Runs();
    shared_ = runs.shared.has_value();
    run_ = shared_ ? std::move(runs.shared) : std::move(runs.best);
    daily_ = std::move(runs.daily);
    look_.reset();
    looked_ = true;
    return true;
  }

  enum class Wants { kWatch, kGhost, kDaily, kDemo };

  // A stored run is played only once its race has been ridden again to its time: a damaged
  // or stale one is refused with one line, never played going its own way. The check goes
  // a slice a frame, from the keys' own frame on, so the title keeps its frames however
  // long the run (hours of keys, an engine drawn far past its seed), the same on every
  // platform and whatever the machine's speed.
  SceneFunc Check(Wants wants, std::optional<replay::Replay>& run) {
    wants_ = wants;
    checking_ = &run;
    check_ = std::make_unique<replay::RunCheck>(*run);
    return Checking();
  }

  // This frame's slice of the check; where the run leads once it is done.
  SceneFunc Checking() {
    if (!check_->Advance(kSkipAFrame, kFramesAFrame)) return {};
    replay::CheckedRun checked = check_->Result();
    check_.reset();
    std::optional<replay::Replay>& run = *checking_;
    if (checked.verdict.outcome != replay::Outcome::kAgrees) {
      std::fprintf(stderr, "zorvan: a stored run in %s does not replay: %s\n",
                   replay::kReplayFolder, checked.verdict.why.c_str());
      run.reset();
      if (wants_ == Wants::kDaily)
        return {RideScene, RideRun{std::nullopt, today_, std::nullopt, std::move(shown_)}};
      return wants_ == Wants::kDemo ? WatchDemo() : SceneFunc{};
    }
    switch (wants_) {
      case Wants::kWatch:
      case Wants::kDemo:
        return {WatchScene, WatchRun{*run, wants_ == Wants::kDemo ? "DEMO" : "REPLAY",
                                     std::move(checked.start), std::move(shown_)}};
      case Wants::kGhost:
        return {RideScene,
                RideRun{*run, run->dailyDate, std::move(checked.path), std::move(shown_)}};
      case Wants::kDaily:
        return {RideScene, RideRun{run, today_, std::move(checked.path), std::move(shown_)}};
    }
    return {};
  }

  SceneFunc WatchDemo() {
    if (auto demo = replay::DemoRun())
      return {WatchScene, WatchRun{std::move(*demo), "DEMO", std::nullopt, std::move(shown_)}};
    idle_ = 0;
    return {};
  }

  static bool Fresh(int key, bool& seenUp) {
    const bool down = CheckHitKey(key) != 0;
    const bool fresh = down && seenUp;
    if (!down) seenUp = true;
    return fresh;
  }

  ShownRace& shown_;
  bool looked_ = false;
  std::unique_ptr<replay::StoreLook> look_;  // the look at the stored runs under way
  std::optional<replay::Replay> run_;    // what R and G use: a fresh shared run, else the best
  bool shared_ = false;
  std::optional<replay::Replay> daily_;  // today's best daily run
  std::uint32_t today_ = 0;
  bool up_[3] = {false, false, false};
  int idle_ = 0;
  std::unique_ptr<replay::RunCheck> check_;  // the check under way, if any
  Wants wants_ = Wants::kWatch;
  std::optional<replay::Replay>* checking_ = nullptr;  // run_ or daily_
};

}  // namespace

SceneFunc TitleScene(ShownRace shown) {
  const bool showYukkuri = std::rand() % 10 == 0;
  PlayMusic("Zorvan音楽/title.mp3", DX_PLAYTYPE_LOOP);
  int latch = kWaitingForRelease;
  ExtraKeys extra(shown);
  bool escUp = false;
  SceneFunc next;

  if (ProcessMessage() == 0) {
    for (;;) {
      ClearDrawScreen();
      DrawGraph(0, 0, titleImage, TRUE);
      if (showYukkuri) DrawRotaGraph(310, 110, 2.5, 0.0, yukkuriImage, FALSE, TRUE);
      if (latch == kWaitingForRelease && CheckHitKey(KEY_INPUT_SPACE) == 0) latch = kArmed;
      const bool loading = GetASyncLoadNum() != 0;
      if (loading) {
        DrawFormatString(30, 420, GetColor(0, 255, 255), "Now Loading...");
      } else if (latch == kArmed && CheckHitKey(KEY_INPUT_SPACE) != 0) {
        break;  // this frame is not presented
      } else if (OptionsWanted(escUp) && !RunOptions()) {
        break;
      } else if (const SceneFunc chosen = extra.Pressed()) {
        next = chosen;
        break;
      }
      if (!loading) extra.DrawLines();
      DrawBestTime();
      ScreenFlip();
      if (ProcessMessage() != 0) break;
    }
  }

  StopMusic();
  if (!next) next = {ResetScene, std::move(shown)};
  return next;
}
