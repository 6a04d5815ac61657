#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "options/options.h"
#include "platform/platform.h"
#include "race/time_display.h"
#include "records/record_file.h"
#include "replay/run.h"
#include "replay/store.h"
#include "replay/text.h"
#include "scenes/ride.h"
#include "scenes/watch.h"
#include "shell/game_state.h"
#include "shell/scenes.h"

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

// The keys beside SPACE (R watch, G ghost, D daily race), each seen up during this visit
// before a press counts, the demo after 30 idle seconds, and the lines that name them.
class ExtraKeys {
 public:
  // Where a key pressed this frame (or an idle title) leads, if anywhere. The stored runs
  // are read on the first frame after loading, so the first title frame comes as fast as ever.
  SceneFunc Pressed() {
    if (!looked_) Look();
    char keys[256];
    GetHitKeyStateAll(keys);
    bool any = false;
    for (char k : keys) any = any || k != 0;
    idle_ = any ? 0 : idle_ + 1;

    if (Fresh(KEY_INPUT_R, up_[0]) && Playable(run_)) {
      replay::WatchNext(*run_, "REPLAY");
      return WatchScene;
    }
    if (Fresh(KEY_INPUT_G, up_[1]) && Playable(run_)) {
      replay::GhostNext(*run_, run_->dailyDate);
      return RideScene;
    }
    if (Fresh(KEY_INPUT_D, up_[2])) {
      replay::GhostNext(Playable(daily_) ? daily_ : std::nullopt, today_);
      return RideScene;
    }
    if (idle_ >= kIdleFrames) {
      if (Playable(run_)) {
        replay::WatchNext(*run_, "DEMO");
      } else if (const auto demo = replay::DemoRun()) {
        replay::WatchNext(*demo, "DEMO");
      } else {
        idle_ = 0;
        return {};
      }
      return WatchScene;
    }
    return {};
  }

  void DrawLines() const {
    DrawFormatString(30, 400, GetColor(200, 200, 200), "%s",
                     !run_     ? "R G: no run stored yet  D daily"
                     : shared_ ? "R G: the shared run  D daily"
                               : "R replay  G ghost  D daily");
    const std::string date = replay::DateText(today_);
    if (daily_) {
      const TimeDisplay t = SplitTime(daily_->time);
      DrawFormatString(30, 420, GetColor(255, 160, 0), "Daily %s %02d:%02d:%02d", date.c_str(),
                       t.minutes, t.seconds, t.frames);
    } else {
      DrawFormatString(30, 420, GetColor(255, 160, 0), "Daily %s: not ridden yet", date.c_str());
    }
  }

 private:
  void Look() {
    looked_ = true;
    today_ = replay::UtcDate(static_cast<std::int64_t>(std::time(nullptr)));
    run_ = replay::FreshSharedRun();
    shared_ = run_.has_value();
    if (!run_) run_ = replay::BestStoredRun();
    daily_ = replay::BestStoredRun(today_);
  }

  // A stored run is played only once its race has been ridden again to its time: a damaged
  // or stale one is refused with one line, never played going its own way.
  static bool Playable(std::optional<replay::Replay>& run) {
    if (!run) return false;
    const replay::Verdict verdict = replay::VerifyRun(*run);
    if (verdict.outcome == replay::Outcome::kAgrees) return true;
    std::fprintf(stderr, "zorvan: a stored run in %s does not replay: %s\n",
                 replay::kReplayFolder, verdict.why.c_str());
    run.reset();
    return false;
  }

  static bool Fresh(int key, bool& seenUp) {
    const bool down = CheckHitKey(key) != 0;
    const bool fresh = down && seenUp;
    if (!down) seenUp = true;
    return fresh;
  }

  bool looked_ = false;
  std::optional<replay::Replay> run_;    // what R and G use: a fresh shared run, else the best
  bool shared_ = false;
  std::optional<replay::Replay> daily_;  // today's best daily run
  std::uint32_t today_ = 0;
  bool up_[3] = {false, false, false};
  int idle_ = 0;
};

}  // namespace

SceneFunc TitleScene() {
  const bool showYukkuri = std::rand() % 10 == 0;
  PlayMusic("Zorvan音楽/title.mp3", DX_PLAYTYPE_LOOP);
  int latch = kWaitingForRelease;
  ExtraKeys extra;
  bool escUp = false;
  SceneFunc next = ResetScene;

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
      } else if (options::OptionsWanted(escUp) && !options::RunOptions()) {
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
  return next;
}
