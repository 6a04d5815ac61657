#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/platform.h"
#include "replay/run.h"
#include "replay/store.h"
#include "replay/watch.h"
#include "shell/game_state.h"
#include "shell/scenes.h"
#include "shell/time_display.h"
#include "title/record_file.h"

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

// The keys beside SPACE, each seen up during this visit before a press counts, and the
// line in the title's box that names them.
class ExtraKeys {
 public:
  // Which scene a key pressed this frame leads to, if any; reads the replays folder on the
  // first frame it is asked, so the first title frame comes as fast as ever.
  SceneFunc Pressed() {
    if (!looked_) {
      best_ = replay::BestStoredRun();
      looked_ = true;
    }
    if (!Fresh(KEY_INPUT_R, replayUp_) || !best_) return {};
    const replay::Verdict verdict = replay::VerifyRun(*best_);
    if (verdict.outcome != replay::Outcome::kAgrees) {
      std::fprintf(stderr, "zorvan: the best run in %s does not replay: %s\n",
                   replay::kReplayFolder, verdict.why.c_str());
      best_.reset();
      return {};
    }
    replay::WatchNext(*best_, "REPLAY");
    return WatchScene;
  }

  void DrawLine() const {
    DrawFormatString(30, 400, GetColor(200, 200, 200), "%s",
                     best_ ? "R replay your best run" : "R replay: no run stored yet");
  }

 private:
  static bool Fresh(int key, bool& seenUp) {
    const bool down = CheckHitKey(key) != 0;
    const bool fresh = down && seenUp;
    if (!down) seenUp = true;
    return fresh;
  }

  bool looked_ = false;
  std::optional<replay::Replay> best_;
  bool replayUp_ = false;
};

}  // namespace

SceneFunc TitleScene() {
  const bool showYukkuri = std::rand() % 10 == 0;
  PlayMusic("Zorvan音楽/title.mp3", DX_PLAYTYPE_LOOP);
  int latch = kWaitingForRelease;
  ExtraKeys extra;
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
      } else if (const SceneFunc chosen = extra.Pressed()) {
        next = chosen;
        break;
      }
      if (!loading) extra.DrawLine();
      DrawBestTime();
      ScreenFlip();
      if (ProcessMessage() != 0) break;
    }
  }

  StopMusic();
  return next;
}
