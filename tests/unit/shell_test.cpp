/*
 * Checks start-up through GameMain and the shell around it, reading the call log that the scripted
 * layer from harness.h keeps, with each call's arguments. GameMain sets the window title,
 * initialises, runs scenes from the one given until one returns an empty SceneFunc, then ends; a
 * failed init returns 1 before any scene. WindowHook flips window mode on Alt+Enter. LoadScene
 * queues the race media as background loads but loads the title pictures at once.
 */
#include "harness.h"
#include "shell/entry.h"

using namespace testing_support;

namespace {

int scenesRun = 0;
// Counts its runs and returns an empty SceneFunc, so the chain stops after this scene; tests reset
// the counter first.
SceneFunc EndAtOnce() {
  ++scenesRun;
  return {};
}

class ShellTest : public GameTest {};

TEST_F(ShellTest, TheRaceSeedComesFromTheSystemsRandomSource) {
  // Two values from the working source differ (but for one chance in four billion).
  EXPECT_NE(SystemRandomValue(), SystemRandomValue());
}

// FailInit makes init fail, so GameMain returns 1 with no scene run and no DxLib_End. The window
// title is still set first.
TEST_F(ShellTest, StartUpFailureExitsWithOneAndRunsNothing) {
  scripted::FailInit();
  scenesRun = 0;
  EXPECT_EQ(GameMain(EndAtOnce), 1);
  EXPECT_EQ(scenesRun, 0);
  EXPECT_TRUE(scripted::CallsOf("DxLib_End").empty());
  EXPECT_EQ(scripted::CallsOf("SetMainWindowText").at(0).args, "Zorvan");
}

// With one scene that ends at once, the log holds exactly the title, init, the draw-screen choice
// and the end, in that order.
TEST_F(ShellTest, FirstSceneReturningNoneEndsTheChainAtOnce) {
  scenesRun = 0;
  EXPECT_EQ(GameMain(EndAtOnce), 0);
  EXPECT_EQ(scenesRun, 1);
  std::vector<std::string> ops;
  for (const auto& c : scripted::Calls()) ops.push_back(c.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"SetMainWindowText", "DxLib_Init", "SetDrawScreen",
                                           "DxLib_End"}));
  EXPECT_EQ(scripted::CallsOf("SetDrawScreen").at(0).args, "-2");
}

TEST_F(ShellTest, WindowHookTogglesOnlyOnAltEnter) {
  struct Case {
    const char* what;
    UINT message;
    WPARAM key;
    LPARAM lParam;
    bool toggles;
  } cases[] = {
      {"Alt+Enter", WM_SYSKEYDOWN, VK_RETURN, ALT_HELD_FLAG | 1, true},
      {"Enter alone", WM_KEYDOWN, VK_RETURN, 1, false},
      {"system Enter without the Alt bit", WM_SYSKEYDOWN, VK_RETURN, 1, false},
      {"Alt+A", WM_SYSKEYDOWN, 'A', ALT_HELD_FLAG | 1, false},
      {"Alt pressed", WM_SYSKEYDOWN, VK_MENU, ALT_HELD_FLAG | 1, false},
      {"Enter released with Alt", WM_SYSKEYUP, VK_RETURN, ALT_HELD_FLAG | 1, false},
      {"Enter released", WM_KEYUP, VK_RETURN, 1, false},
  };
  // Each row starts from a cleared log in full-screen mode (FALSE), so a toggle shows as TRUE. The
  // hook returns 0 either way, and only a system key-down of Enter with ALT_HELD_FLAG set toggles.
  for (const Case& c : cases) {
    scripted::Reset();
    ChangeWindowMode(FALSE);
    EXPECT_EQ(WindowHook(nullptr, c.message, c.key, c.lParam), 0) << c.what;
    EXPECT_EQ(scripted::WindowMode(), c.toggles ? TRUE : FALSE) << c.what;
  }
}

// Two toggles restore full screen. The unchanged LoadGraph count shows that switching modes
// reloads no picture.
TEST_F(ShellTest, AltEnterTwiceReturnsToFullScreenWithoutReloading) {
  LoadEverything();
  const auto loads = scripted::CallsOf("LoadGraph").size();
  scripted::SendMessage(WM_SYSKEYDOWN, VK_RETURN, ALT_HELD_FLAG | 1);
  EXPECT_EQ(scripted::WindowMode(), TRUE);
  scripted::SendMessage(WM_SYSKEYDOWN, VK_RETURN, ALT_HELD_FLAG | 1);
  EXPECT_EQ(scripted::WindowMode(), FALSE);
  EXPECT_EQ(scripted::CallsOf("LoadGraph").size(), loads);
}

TEST_F(ShellTest, LoadSceneLoadsInOrderInTheBackgroundExceptTheTitlePictures) {
  EXPECT_EQ(LoadScene(FreshRace()), SceneFunc(TitleScene));
  std::vector<std::string> sequence;
  for (const auto& c : scripted::Calls()) {
    // Cuts off the last space-separated field of each load's arguments and compares only what
    // precedes it.
    if (c.op == "LoadGraph" || c.op == "LoadSoundMem")
      sequence.push_back(c.op + " " + c.args.substr(0, c.args.rfind(' ')));
    else if (c.op == "SetUseASyncLoadFlag" || c.op == "SetHookWinProc")
      sequence.push_back(c.op + " " + c.args);
  }
  const std::vector<std::string> expected = {
      "SetHookWinProc ",
      "SetUseASyncLoadFlag 1",
      "LoadGraph グラフィック/道路5-1.png 0",
      "LoadGraph グラフィック/道路5-2.png 0",
      "LoadGraph グラフィック/道路5-3.png 0",
      "LoadGraph グラフィック/道路5-4.png 0",
      "LoadGraph グラフィック/道路5-5.png 0",
      "LoadGraph グラフィック/道路5-6.png 0",
      "LoadGraph グラフィック/道路5-7.png 0",
      "LoadGraph グラフィック/道路5-8.png 0",
      "LoadSoundMem Zorvan音楽/SE/バイク通過.wav 3 -1",
      "LoadSoundMem Zorvan音楽/bike1.ogg 3 -1",
      "LoadSoundMem Zorvan音楽/bike1after.mp3 3 -1",
      "LoadSoundMem Zorvan音楽/result.mp3 3 -1",
      "SetUseASyncLoadFlag 0",
      "LoadGraph グラフィック/タイトル.png 0",
      "LoadGraph グラフィック/ゆっくり.png 0",
      "SetUseASyncLoadFlag 1",
      "LoadGraph グラフィック/バイクマソ.png 0",
      "LoadGraph グラフィック/バイクマソ右傾き.png 0",
      "LoadGraph グラフィック/バイクマソ左傾き.png 0",
      "LoadGraph グラフィック/キノコ.png 0",
      "LoadGraph グラフィック/頭足人.png 0",
      "LoadGraph グラフィック/caution.png 0",
      "SetUseASyncLoadFlag 0",
  };
  EXPECT_EQ(sequence, expected);

  // The two title pictures, loaded with the flag off, are usable at once. The 18 pending loads are
  // the 8 road frames, 4 sounds and 6 sprites queued with the flag on, so finishing 10 leaves 8.
  EXPECT_TRUE(scripted::Usable(titleImage));
  EXPECT_TRUE(scripted::Usable(yukkuriImage));
  EXPECT_EQ(GetASyncLoadNum(), 18);
  scripted::FinishLoads(10);
  EXPECT_EQ(GetASyncLoadNum(), 8);
  scripted::FinishLoads();
  EXPECT_EQ(GetASyncLoadNum(), 0);
  EXPECT_TRUE(scripted::Usable(raceMedia.bgmResult));
  EXPECT_EQ(scripted::PathOf(raceMedia.roadFrames[7]), "グラフィック/道路5-8.png");
}

// A failed load still leaves the pending count, so waiting for zero ends; only its own handle is
// unusable.
TEST_F(ShellTest, AFailedBackgroundLoadStillCountsAsFinished) {
  scripted::FailLoad("グラフィック/キノコ.png");
  LoadEverything();
  EXPECT_EQ(GetASyncLoadNum(), 0);
  EXPECT_FALSE(scripted::Usable(static_cast<itemdraw&>(*raceMedia.mushroomSprite).handle));
  EXPECT_TRUE(scripted::Usable(static_cast<itemdraw&>(*raceMedia.headfootSprite).handle));
}

// Bits compares float bit patterns exactly rather than by value. 36000 is both the default best
// time and what a reset gives with no time.txt read.
TEST_F(ShellTest, StartValuesHoldTheirBitPatterns) {
  EXPECT_EQ(ShownRace{}.bestTime, 36000);
  EXPECT_EQ(Bits(kInitialSpeed), 0x40B1C71Cu);
  LoadEverything();
  const ShownRace reset = *ResetScene(FreshRace()).Given(RaceScene);
  EXPECT_EQ(reset.bestTime, 36000);  // no time.txt
  EXPECT_EQ(Bits(reset.race.distance), 0xC2055555u);
  EXPECT_EQ(Bits(reset.race.startDistance), 0xC2055555u);
  EXPECT_EQ(Bits(reset.race.goalDistance), 0x44DBC400u);
  EXPECT_EQ(Bits(reset.race.player.speed), 0x40B1C71Cu);
}

}  // namespace
