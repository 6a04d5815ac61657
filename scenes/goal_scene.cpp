// The goal screen's board part: the name asked the arcade way, then where the run stands.
#include <chrono>
#include <cstdio>
#include <string>

#include "online/board.h"
#include "online/client.h"
#include "online/initials.h"
#include "platform/page.h"
#include "platform/platform.h"
#include "race/time_display.h"
#include "scenes/scenes.h"
#include "settings/settings.h"
#include "state/shared.h"

namespace {

using namespace online;

// After this long the goal screen says the run waits; the request goes on meanwhile.
constexpr double kPatienceSeconds = 12.0;
// SPACE goes back to the title, and the keys give letters, only after this many frames of
// the goal screen (or of the name asked again).
constexpr int kGuardFrames = 60;

// Seconds on the steady clock, which never steps back; only differences of it are used (the
// client's polling and how long a run has been sending), so where its epoch lies does not matter.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Splits a frame count into minutes, seconds and frames and prints each as two digits: 1 minute, 5
// seconds and 30 frames print as 01:05:30.
std::string TimeText(std::int32_t frames) {
  const TimeDisplay t = SplitTime(frames);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.minutes, t.seconds, t.frames);
  return text;
}

}  // namespace

// The outbox name decides whether the board is shown after this race; if it is not, the race goes
// straight back to the title. The goal screen is given the run's time and the best from before the
// race, and the name, so it can find the board's answer for this run.
SceneFunc AfterRace(ShownRace shown, std::int32_t time, std::int32_t bestBefore,
                    const std::string& queued) {
  if (!online::ShowsBoardAfterRace(queued)) return {TitleScene, std::move(shown)};
  return {GoalBoardScene, GoalRun{std::move(shown), time, bestBefore, queued}};
}

// Three phases: asking for a name, sending, and showing the board's answer. A board that reports
// the name as taken sends the screen from sending back to asking.
SceneFunc GoalBoardScene(GoalRun goal) {
  Client& client = *TheClient();
  const std::string& goalFile = goal.goalFile;
  const std::int32_t runTime = goal.time;
  const std::int32_t bestBefore = goal.bestBefore;
  // A name is asked first when the client has none, or when the board has refused the one it has.
  enum class Phase { kName, kSending, kShown } phase =
      client.Name().empty() || client.NameTaken() ? Phase::kName : Phase::kSending;
  Initials initials(kGuardFrames);
  // The refused name, drawn in red. On the page, typed text equal to it is not taken as a new
  // name.
  std::string taken = client.NameTaken() ? client.Name() : "";
  // Reset each time a name is sent, so the 2-second and kPatienceSeconds limits count from the
  // latest send.
  double sendingSince = Now();
  // Leaving needs SPACE to be seen up first. This is cleared when a name is sent, so the SPACE
  // that ended the letters cannot also leave.
  bool spaceUp = false;
  std::string result, detail;

  PlaySoundMem(raceMedia.bgmResult, DX_PLAYTYPE_LOOP, TRUE);
  const unsigned white = GetColor(255, 255, 255), orange = GetColor(255, 160, 0),
                 grey = GetColor(200, 200, 200), red = GetColor(255, 96, 96);
  for (int frames = 0; ProcessMessage() == 0; ++frames) {
    // Polled every frame, in every phase, so requests progress while the name is still being
    // typed.
    client.Poll(Now());
    const bool space = CheckHitKey(KEY_INPUT_SPACE) != 0;
    // On the page the name comes from its field; the letters are the desktop's.
    const std::string typed = page::HasNameField() ? page::Name() : std::string();
    // On the page, a name is taken once the field is non-empty and differs from the refused name.
    // On the desktop, it is taken when Initials::Frame returns true for this frame's LEFT, RIGHT
    // and SPACE.
    if (phase == Phase::kName &&
        (page::HasNameField() ? !typed.empty() && typed != taken
                              : initials.Frame(CheckHitKey(KEY_INPUT_LEFT) != 0,
                                               CheckHitKey(KEY_INPUT_RIGHT) != 0, space))) {
      const std::string name = page::HasNameField() ? typed : initials.Name();
      // An empty name leaves the screen asking.
      if (!name.empty()) {
        std::string why;
        // A failure to save is only logged; the name is still used for this session.
        if (!settings::Set("name", name, &why))
          std::fprintf(stderr, "zorvan: the name is not kept for the next start: %s\n", why.c_str());
        // The client gets the new name and loses its taken flag before Kick, so the next attempt
        // goes out under the new name.
        client.SetName(name);
        client.ClearNameTaken();
        client.Kick();
        taken.clear();
        phase = Phase::kSending;
        sendingSince = Now();
        spaceUp = false;
      }
    } else if (phase != Phase::kName) {
      if (phase == Phase::kSending) {
        // Of all answers for this run's outbox file, the last one in the list is used.
        const Answer* latest = nullptr;
        for (const Answer& a : client.Answers())
          if (a.file == goalFile) latest = &a;
        if (latest != nullptr) {
          const Answer& a = *latest;
          if (a.status == 200 || a.status == 201) {
            // A board whose name starts with "daily/" adds " today": rank 3 of 40 reads as
            // Ordinal(3) followed by " of 40 today".
            const bool daily = a.board.rfind("daily/", 0) == 0;
            result = Ordinal(a.rank) + " of " + std::to_string(a.of) + (daily ? " today" : "");
            // The board's own best when it gives one; else against the best kept here.
            const bool newBest = a.best >= 0 ? a.status == 201 && a.best == a.time
                                             : a.time < bestBefore;
            detail = newBest ? "new best" : "";
            phase = Phase::kShown;
          } else if (a.status != 0 && a.status != 409) {
            result = a.line;
            phase = Phase::kShown;
          } else if (a.status == 0 && Now() - sendingSince > 2.0) {
            result = "not sent: " + a.line;
            detail = "the run waits and goes at the next start or race";
            phase = Phase::kShown;
          }
        }
        // Checked after the answer, so a taken name wins over a result set in this same frame. New
        // Initials restart the letters with their guard.
        if (client.NameTaken()) {
          taken = client.Name();
          phase = Phase::kName;
          initials = Initials(kGuardFrames);
        } else if (phase == Phase::kSending && Now() - sendingSince > kPatienceSeconds) {
          result = "no answer yet";
          detail = "the run waits and goes at the next start or race";
          phase = Phase::kShown;
        }
      }
      // A tap meant for the race's end does not skip what the board says.
      if (space && spaceUp && frames > kGuardFrames) break;
      // SPACE must be released once in a non-name phase before a press counts.
      spaceUp = !space;
    }

    ClearDrawScreen();
    DrawGraph(0, 0, titleImage, TRUE);
    // A black panel at alpha 225 over the title picture. The blend mode is reset before the text
    // so the text draws opaque.
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, 225);
    DrawBox(60, 120, 580, 400, GetColor(0, 0, 0), TRUE);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    DrawFormatString(90, 140, GetColor(255, 0, 0), "GOAL  %s", TimeText(runTime).c_str());
    if (phase == Phase::kName) {
      if (!taken.empty())
        DrawFormatString(90, 180, red, "%s is taken on the board: another name", taken.c_str());
      DrawFormatString(90, 210, white, "YOUR NAME FOR THE BOARD");
      if (page::HasNameField()) {
        DrawFormatString(90, 250, white, "type it in the field under the game");
      } else {
        // Three letter slots, 40 pixels apart from x 270. A blank letter shows as an underscore,
        // and the cursor's slot is yellow with a bar under it.
        for (int i = 0; i < 3; ++i) {
          const char letter[2] = {initials.Letters()[i], '\0'};
          const int x = 270 + i * 40;
          DrawString(x + 8, 250, letter[0] == ' ' ? "_" : letter,
                     i == initials.Cursor() ? GetColor(255, 255, 0) : white);
          if (i == initials.Cursor()) DrawBox(x, 272, x + 28, 276, GetColor(255, 255, 0), TRUE);
        }
        DrawFormatString(90, 310, grey, "LEFT RIGHT letter   SPACE next");
        DrawFormatString(90, 330, grey, "the third SPACE sends it");
      }
    } else {
      DrawFormatString(90, 180, grey, "Name: %s", client.Name().c_str());
      if (phase == Phase::kSending) {
        DrawFormatString(90, 220, white, "sending...");
      } else {
        DrawFormatString(90, 220, orange, "%s", result.c_str());
        if (!detail.empty()) DrawFormatString(90, 250, orange, "%s", detail.c_str());
      }
      DrawFormatString(90, 360, grey, "SPACE: back to the title");
    }
    ScreenFlip();
  }
  // Asked again after the loop to tell a window close from SPACE. The music stops in both cases,
  // and a close returns an empty SceneFunc.
  const bool closed = ProcessMessage() != 0;
  StopSoundMem(raceMedia.bgmResult);
  if (closed) return {};
  return {TitleScene, std::move(goal.shown)};
}
