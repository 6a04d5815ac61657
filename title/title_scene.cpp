#include <cstdlib>

#include "platform/platform.h"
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

}  // namespace

SceneFunc TitleScene() {
  const bool showYukkuri = std::rand() % 10 == 0;
  PlayMusic("Zorvan音楽/title.mp3", DX_PLAYTYPE_LOOP);
  int latch = kWaitingForRelease;

  if (ProcessMessage() == 0) {
    for (;;) {
      ClearDrawScreen();
      DrawGraph(0, 0, titleImage, TRUE);
      if (showYukkuri) DrawRotaGraph(310, 110, 2.5, 0.0, yukkuriImage, FALSE, TRUE);
      if (latch == kWaitingForRelease && CheckHitKey(KEY_INPUT_SPACE) == 0) latch = kArmed;
      if (GetASyncLoadNum() != 0) {
        DrawFormatString(30, 420, GetColor(0, 255, 255), "Now Loading...");
      } else if (latch == kArmed && CheckHitKey(KEY_INPUT_SPACE) != 0) {
        break;  // this frame is not presented
      }
      DrawBestTime();
      ScreenFlip();
      if (ProcessMessage() != 0) break;
    }
  }

  StopMusic();
  return ResetScene;
}
