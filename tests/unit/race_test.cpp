#include <algorithm>
#include <limits>
#include <map>

#include "harness.h"
#include "race/hud.h"
#include "race/race.h"
#include "scenes/keyboard.h"
#include "scenes/race_scene.h"

using namespace testing_support;

namespace {

int HandleOf(const std::shared_ptr<ImgBase>& sprite) {
  return static_cast<const itemdraw&>(*sprite).handle;
}

// The keyboard as RaceScene reads it, with a change to the race before each frame's keys.
class ChangingKeyboard : public RecordingKeyboard {
 public:
  ChangingKeyboard(::Race& race, std::function<void(int frame, ::Race&)> change)
      : RecordingKeyboard(race, 0), race_(race), change_(std::move(change)) {}
  bool Read(std::uint8_t& keys) override {
    if (change_) change_(static_cast<int>(Frames()), race_);
    return RecordingKeyboard::Read(keys);
  }

 private:
  ::Race& race_;
  std::function<void(int frame, ::Race&)> change_;
};

// Runs one race from its reset, with the given keys, until it leaves or the window closes:
// ResetScene, then RaceScene's frame loop on the fixture's race, which runs on from race to
// race as the shown race does.
class RaceTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    LoadEverything();
    scripted::SetSoundFrames("Zorvan音楽/bike1.ogg", 400);
  }

  RaceEnd Race(scripted::KeyScript keys, int closeAt = 40000,
               std::function<void(int frame, ::Race&)> change = {}) {
    shown_ = *ResetScene(std::move(shown_)).Given(RaceScene);
    startFlips_ = scripted::Frames();
    scripted::SetKeys(std::move(keys));
    scripted::CloseAtFrame(startFlips_ + closeAt);
    ChangingKeyboard keyboard(shown_.race, std::move(change));
    return RunShownRace(shown_.race, shown_.bestTime, keyboard);
  }

  // The texts the HUD drew in race frame f, by position.
  std::map<std::string, std::string> Texts(int f) {
    std::map<std::string, std::string> out;
    for (const auto& c : scripted::CallsOf("DrawFormatString", startFlips_ + f)) {
      // args: x y colour text
      std::istringstream in(c.args);
      std::string x, y, colour;
      in >> x >> y >> colour;
      std::string text;
      std::getline(in, text);
      out[x + "," + y] = text.substr(1);
    }
    return out;
  }

  // The rider's draw in race frame f: "screenX screenY scale handle".
  std::string RiderDraw(int f) {
    const std::vector<int> riders = {HandleOf(raceMedia.rider.sprite), HandleOf(raceMedia.rider.spriteRight),
                                     HandleOf(raceMedia.rider.spriteLeft)};
    for (const auto& c : scripted::CallsOf("DrawRotaGraph", startFlips_ + f)) {
      std::istringstream in(c.args);
      std::string x, y, scale, angle;
      int handle;
      in >> x >> y >> scale >> angle >> handle;
      for (int h : riders)
        if (h == handle) return x + " " + y + " " + scale + " " + std::to_string(handle);
    }
    return "";
  }

  // The first race frame in which op was called with args.
  int FirstFrameOf(const std::string& op, const std::string& args) {
    for (const auto& c : scripted::CallsOf(op))
      if (c.args == args && c.frame >= startFlips_) return c.frame - startFlips_;
    return -1;
  }

  ShownRace shown_ = FreshRace();
  ::Race& race_ = shown_.race;
  Watashi& player_ = shown_.race.player;
  int startFlips_ = 0;
};

TEST_F(RaceTest, TheFirstFrameDrawsRoadRiderHudAndGaugeAtTheStartLine) {
  EXPECT_EQ(Race({}, 1), RaceEnd::kClosed);
  const std::string road = std::to_string(raceMedia.roadFrames[0]);
  ASSERT_EQ(scripted::CallsOf("DrawModiGraph", startFlips_).size(), 1u);
  EXPECT_EQ(scripted::CallsOf("DrawModiGraph", startFlips_)[0].args,
            "-320 0 960 0 960 480 -320 480 " + road + " 0");
  EXPECT_EQ(RiderDraw(0), "320 380 1 " + std::to_string(HandleOf(raceMedia.rider.sprite)));

  const auto texts = Texts(0);
  EXPECT_EQ(texts.at("20,10"), "  60 km/h");
  EXPECT_EQ(texts.at("20,30"), "0.05 M (x0)");
  EXPECT_EQ(texts.at("20,50"), "00:00:00");
  EXPECT_EQ(texts.at("20,70"), "10:00:00");

  std::vector<std::string> boxes, blends, letters;
  for (const auto& c : scripted::CallsOf("DrawBox", startFlips_)) boxes.push_back(c.args);
  for (const auto& c : scripted::CallsOf("SetDrawBlendMode", startFlips_))
    blends.push_back(c.args);
  for (const auto& c : scripted::CallsOf("DrawString", startFlips_)) letters.push_back(c.args);
  EXPECT_EQ(boxes, (std::vector<std::string>{"5 5 150 90 16777215 1", "30 120 35 400 255 1",
                                             "25 405 45 400 16711680 1"}));
  EXPECT_EQ(blends, (std::vector<std::string>{"2 128", "0 0"}));
  EXPECT_EQ(letters, (std::vector<std::string>{"29 100 16776960 0 G", "29 405 16776960 0 S"}));

  // The start tune begins before the first frame; the frame itself flips and waits.
  EXPECT_EQ(scripted::CallsOf("PlaySoundMem").at(0).args, std::to_string(raceMedia.bgmStart) + " 1 1");
  const auto& calls = scripted::Calls();
  const auto flip = std::find_if(calls.begin(), calls.end(),
                                 [](const scripted::Call& c) { return c.op == "ScreenFlip"; });
  ASSERT_NE(flip, calls.end());
  EXPECT_EQ((flip + 1)->op + " " + (flip + 1)->args, "WaitVSync 0");
}

TEST_F(RaceTest, AWindowAlreadyClosingEndsTheRaceBeforeAnyFrame) {
  const SceneFunc race = ResetScene(FreshRace());
  scripted::CloseWindow();
  EXPECT_EQ(race(), SceneFunc{});
  EXPECT_EQ(scripted::CallsOf("PlaySoundMem").size(), 1u);
  EXPECT_TRUE(scripted::CallsOf("ClearDrawScreen").empty());
}

class WholeRace : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    scripted::SetRecordFilter([](int, const std::string& op) {
      return op == "DrawFormatString" || op == "PlaySoundMem" || op == "StopSoundMem" ||
             op == "DrawModiGraph";
    });
  }
};

TEST_F(WholeRace, RunUpStartGoalAndTheEarliestLeavingFrame) {
  EXPECT_EQ(Race({}, 20000), RaceEnd::kClosed);
  // The run-up: six seconds at the start speed with the clock at zero.
  const int started = FirstFrameOf("DrawFormatString", "20 50 16711680 00:00:01") - 1;
  EXPECT_EQ(started, 360);
  EXPECT_EQ(Texts(started - 1).at("20,50"), "00:00:00");
  EXPECT_EQ(Texts(started).at("20,50"), "00:00:00");

  // The goal frame: the music switches once, the final time stands from then on.
  const std::string result = std::to_string(raceMedia.bgmResult) + " 3 1";
  const int goal = FirstFrameOf("PlaySoundMem", result);
  ASSERT_GT(goal, started);
  std::vector<std::string> music;
  for (const auto& c : scripted::Calls())
    if (c.frame - startFlips_ == goal && (c.op == "PlaySoundMem" || c.op == "StopSoundMem"))
      music.push_back(c.op + " " + c.args);
  EXPECT_EQ(music, (std::vector<std::string>{
                       "StopSoundMem " + std::to_string(raceMedia.bgmStart),
                       "StopSoundMem " + std::to_string(raceMedia.bgmLoop), "PlaySoundMem " + result,
                       "PlaySoundMem " + std::to_string(raceMedia.sePass) + " 1 1"}));
  int resultPlays = 0;
  for (const auto& c : scripted::CallsOf("PlaySoundMem")) resultPlays += c.args == result;
  EXPECT_EQ(resultPlays, 1);
  EXPECT_EQ(Texts(goal).at("20,50"), Texts(goal + 100).at("20,50"));
  const std::int32_t finalTime = goal - started;
  EXPECT_EQ(race_.raceFrames, finalTime) << "the goal frame shows the time without counting itself";
  char shown[16];
  std::snprintf(shown, sizeof shown, "%02d:%02d:%02d", finalTime / 3600, finalTime / 60 % 60,
                finalTime % 60);
  EXPECT_EQ(Texts(goal).at("20,50"), shown);
  // The road stands on one frame from the goal on.
  EXPECT_EQ(RoadFrameIndex(race_.goalDistance, race_.goalDistance), 3);
  EXPECT_EQ(RoadFrameIndex(race_.goalDistance + 50.0f, race_.goalDistance), 3);

  // The loop tune took over once the start tune had ended, and only once.
  const std::string loop = std::to_string(raceMedia.bgmLoop) + " 3 1";
  EXPECT_EQ(FirstFrameOf("PlaySoundMem", loop), 400);

  // Same seed, same race: SPACE one frame too early does not leave; the 121st does.
  const auto pressAt = [](int base, int press) {
    return [base, press](int frame, char state[256]) {
      if (frame - base == press) state[KEY_INPUT_SPACE] = 1;
    };
  };
  for (int press : {goal + 119, goal + 120}) {
    race_.rng.seed(20261215u);
    const RaceEnd end = Race(pressAt(scripted::Frames(), press), goal + 200);
    EXPECT_EQ(end, press == goal + 120 ? RaceEnd::kLeft : RaceEnd::kClosed) << press;
    EXPECT_EQ(race_.raceFrames, finalTime);
  }

  // The race scene hands the finished race on to the record scene, with its run.
  race_.rng.seed(20261215u);
  const SceneFunc race = ResetScene(shown_);
  scripted::SetKeys(pressAt(scripted::Frames(), goal + 120));
  scripted::CloseAtFrame(scripted::Frames() + goal + 200);
  const SceneFunc record = race();
  ASSERT_EQ(record, SceneFunc(RecordScene));
  const FinishedRace& finished = *record.Given(RecordScene);
  EXPECT_EQ(finished.shown.race.raceFrames, finalTime);
  ASSERT_TRUE(finished.kept);
  EXPECT_EQ(finished.kept->time, finalTime);
}

TEST_F(RaceTest, TheRaceTuneStartsOnceTheStartTuneHasNothingLeftToPlay) {
  struct Case {
    const char* name;
    std::vector<std::string> failing;  // tunes whose load fails
    int startFrames;                   // how long a play of the start tune lasts
    int racePlayFrame;                 // race frame of the race tune's one play; -1: none
  };
  const std::string start = "Zorvan音楽/bike1.ogg", race = "Zorvan音楽/bike1after.mp3";
  for (const Case& c : {Case{"both loaded", {}, 400, 400}, Case{"empty start tune", {}, 0, 0},
                        // A start tune that failed says -1 for ever, which would be silence.
                        Case{"start tune failed", {start}, 400, 0},
                        // The race tune's own -1 still counts as playing: nothing to start.
                        Case{"race tune failed", {race}, 400, -1},
                        Case{"both failed", {start, race}, 400, -1}}) {
    SCOPED_TRACE(c.name);
    scripted::Reset();
    for (const std::string& path : c.failing) scripted::FailLoad(path);
    LoadEverything();
    scripted::SetSoundFrames(start, c.startFrames);
    Race({}, 500);
    const std::string loopPlay = std::to_string(raceMedia.bgmLoop) + " 3 1";
    EXPECT_EQ(FirstFrameOf("PlaySoundMem", loopPlay), c.racePlayFrame);
    int plays = 0;
    for (const auto& call : scripted::CallsOf("PlaySoundMem")) plays += call.args == loopPlay;
    EXPECT_EQ(plays, c.racePlayFrame < 0 ? 0 : 1);
  }
}

TEST_F(RaceTest, SpaceHeldSpendsBoostsInTheWrappingPattern) {
  // Three boosts ready in every frame, and no items in the way.
  const auto refill = [](int, ::Race& race) {
    race.player.boosts = 3;
    race.player.speed = kInitialSpeed;  // stay well short of the goal
    race.items.clear();
  };
  EXPECT_EQ(Race(Hold({KEY_INPUT_SPACE}), 520, refill), RaceEnd::kClosed);
  auto left = [&](int heldFrame) {  // boosts left after the frame where SPACE counts heldFrame
    const std::string mach = Texts(heldFrame - 1).at("20,30");
    return mach.substr(mach.find("(x"));
  };
  for (int held : {1, 257}) EXPECT_EQ(left(held), "(x2)") << held;
  for (int held : {2, 90, 128, 255, 256, 258, 346}) EXPECT_EQ(left(held), "(x3)") << held;
  for (int held : {91, 127, 347, 383}) EXPECT_EQ(left(held), "(x0)") << held;
}

TEST_F(RaceTest, BoostsMultiplyTheSpeedOneStepAtATime) {
  float expected = kInitialSpeed;
  for (int i = 0; i < 3; ++i) expected = expected * 1.1f;
  const int from = scripted::Frames();
  Race([from](int frame, char state[256]) { state[KEY_INPUT_SPACE] = frame - from < 91; }, 92,
       [](int frame, ::Race& race) {
         race.items.clear();
         if (frame == 0) race.player.boosts = 3;
       });
  EXPECT_EQ(player_.speed, expected);
  EXPECT_EQ(player_.boosts, 0);
}

TEST_F(RaceTest, TheSpeedometerPegsAt9999KmhWhateverTheSpeed) {
  // A slow run that gathered a few hundred mushrooms and then holds SPACE: one frame
  // spends them all, and the speed leaves any int's range. The rules are not bounded; the
  // dial is, and says so in a way a rider reads at once.
  Race(Hold({KEY_INPUT_SPACE}), 95, [](int frame, ::Race& race) {
    race.items.clear();
    if (frame == 0) race.player.boosts = 300;
  });
  EXPECT_GT(player_.speed, 1e13f);
  EXPECT_EQ(Texts(89).at("20,30"), "0.05 M (x299)");  // the first frame spent one
  EXPECT_EQ(Texts(90).at("20,10"), "9999 km/h");
  EXPECT_EQ(Texts(90).at("20,30"), "8.16 M (x0)");

  // The dial's edge, and what lies past it, drawn from a race value as the race sees it.
  const struct Case {
    float speed;
    const char* kmh;
    const char* mach;
  } cases[] = {
      {kInitialSpeed, "  60 km/h", "0.05 M (x0)"},
      {100.0f, "1080 km/h", "0.88 M (x0)"},
      {925.8f, "9999 km/h", "8.16 M (x0)"},  // 9999.14 rounds down to the last reading
      {925.9f, "9999 km/h", "8.16 M (x0)"},  // 10000.2: pegged
      {2e10f, "9999 km/h", "8.16 M (x0)"},
      {std::numeric_limits<float>::infinity(), "9999 km/h", "8.16 M (x0)"},
  };
  for (const Case& c : cases) {
    ::Race race;
    ResetRace(race);
    race.player.speed = c.speed;
    scripted::Reset();
    DrawHudPanel(race);
    const auto texts = scripted::CallsOf("DrawFormatString");
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0].args, "20 10 65280 " + std::string(c.kmh)) << c.speed;
    EXPECT_EQ(texts[1].args, "20 30 65280 " + std::string(c.mach)) << c.speed;
  }
}

// One frame on a road laid out by hand: every item the frame's travel went through is taken,
// newest first, however many items lie farther behind.
TEST(RaceStepTest, AFrameTakesTheItemsItsTravelWentThroughNewestFirst) {
  struct Placed {
    int type;
    float x, z;  // the rider ends the frame at z 102, centred
  };
  const struct Case {
    const char* what;
    float speed;  // the frame's travel is speed / 60
    std::vector<Placed> road;  // oldest first
    std::vector<std::uint32_t> taken;
    float speedAfter;
    std::int32_t boosts;
  } cases[] = {
      {"an old item behind a newer miss and one ahead",
       120.0f,
       {{kItemMushroom, 0.0f, 100.5f}, {kItemMushroom, 0.9f, 101.5f}, {kItemMushroom, 0.0f, 103.0f}},
       {0},
       120.0f,
       1},
      {"a head-foot person shortens the travel the older items are tested with",
       120.0f,
       {{kItemMushroom, 0.0f, 100.5f}, {kItemHeadFoot, 0.0f, 101.5f}},
       {1},
       60.0f,
       0},
      {"a mushroom leaves the travel as it was for an older head-foot person",
       120.0f,
       {{kItemHeadFoot, 0.0f, 100.5f}, {kItemMushroom, 0.0f, 101.5f}},
       {1, 0},
       60.0f,
       1},
      {"misses far behind stay on the road",
       6.0f,
       {{kItemMushroom, 0.0f, 97.0f}, {kItemHeadFoot, 0.0f, 99.0f}, {kItemMushroom, 0.0f, 101.95f}},
       {2},
       6.0f,
       1},
  };
  for (const Case& c : cases) {
    ::Race race;
    ResetRace(race);
    race.player.speed = c.speed;
    race.distance = 102.0f - c.speed / 60.0f;
    for (const Placed& p : c.road) {
      race.items.push_back({p.x, p.z, p.type == kItemMushroom ? 0.3f : 0.2f, p.type, false});
    }
    StepRace(race, 0);
    EXPECT_EQ(race.taken, c.taken) << c.what;
    EXPECT_EQ(race.player.speed, c.speedAfter) << c.what;
    EXPECT_EQ(race.player.boosts, c.boosts) << c.what;
    for (std::size_t i = 0; i < c.road.size(); ++i)
      EXPECT_EQ(race.items[i].taken,
                std::find(c.taken.begin(), c.taken.end(), i) != c.taken.end())
          << c.what << ": item " << i;
  }
}

TEST_F(RaceTest, SteeringLeansTheRiderAndStopsAtTheEdges) {
  Race(Hold({KEY_INPUT_LEFT}), 80);
  const std::string left = std::to_string(HandleOf(raceMedia.rider.spriteLeft));
  EXPECT_EQ(RiderDraw(0), "310 380 1 " + left);
  EXPECT_EQ(RiderDraw(79), "20 380 1 " + left);  // held at the edge, still leaning
  EXPECT_EQ(player_.x, -1.0f);

  scripted::Reset();
  LoadEverything();
  Race(Hold({KEY_INPUT_RIGHT}), 80);
  EXPECT_EQ(RiderDraw(79), "620 380 1 " + std::to_string(HandleOf(raceMedia.rider.spriteRight)));

  scripted::Reset();
  LoadEverything();
  Race(Hold({KEY_INPUT_LEFT, KEY_INPUT_RIGHT}), 30);
  EXPECT_EQ(RiderDraw(29), "320 380 1 " + std::to_string(HandleOf(raceMedia.rider.sprite)));
}

TEST_F(RaceTest, LeaningCostsForwardTravel) {
  Race(Hold({KEY_INPUT_LEFT}), 60);
  const float leaning = race_.distance;
  scripted::Reset();
  LoadEverything();
  Race({}, 60);
  const float straight = race_.distance;
  EXPECT_NEAR(straight - leaning, 2.0f, 1e-3f);  // two road units per second of leaning
}

TEST_F(RaceTest, AKeyHeldFor256FramesDoesNotSteerInItsWrappingFrame) {
  // RIGHT from the start, LEFT from frame 30: both cancel, except when one counter wraps.
  Race(
      [](int frame, char state[256]) {
        state[KEY_INPUT_RIGHT] = 1;
        if (frame >= 30) state[KEY_INPUT_LEFT] = 1;
      },
      300);
  const std::string upright = std::to_string(HandleOf(raceMedia.rider.sprite));
  const std::string leftLean = std::to_string(HandleOf(raceMedia.rider.spriteLeft));
  auto handle = [&](int f) {
    const std::string d = RiderDraw(f);
    return d.substr(d.rfind(' ') + 1);
  };
  EXPECT_EQ(handle(254), upright);
  EXPECT_EQ(handle(255), leftLean);  // RIGHT's counter reads 0 in its 256th frame
  EXPECT_EQ(handle(256), upright);
  EXPECT_EQ(handle(285), std::to_string(HandleOf(raceMedia.rider.spriteRight)));  // LEFT's turn
}

TEST_F(RaceTest, ClosingTheWindowMidRaceStoresNothing) {
  EXPECT_EQ(Race(Hold({KEY_INPUT_SPACE}), 700), RaceEnd::kClosed);
  EXPECT_FALSE(std::filesystem::exists("time.txt"));
}

TEST_F(RaceTest, RoadFramesFollowTheDistance) {
  struct Case {
    float distance;
    int frame;
  } cases[] = {{-33.333332f, 0}, {0.0f, 0}, {5.0f / 12.0f, 1}, {0.4f, 0},
               {10.0f / 3.0f - 0.01f, 7}, {10.0f / 3.0f, 0}, {1758.125f, 3}, {5000.0f, 3}};
  for (const Case& c : cases) EXPECT_EQ(RoadFrameIndex(c.distance, 1758.125f), c.frame) << c.distance;
}

}  // namespace
