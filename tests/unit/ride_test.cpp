// What the title offers beside SPACE: a race against a ghost, the daily race, the demo of
// an idle title; each leaves the classic race as it was.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "harness.h"
#include "tests/replay/corpus.h"
#include "replay/engine.h"
#include "replay/ghost.h"
#include "replay/link.h"
#include "replay/replay.h"
#include "replay/run.h"
#include "replay/store.h"
#include "replay/text.h"
#include "scenes/watch.h"
#include "shell/entry.h"
#include "sprites/img_base.h"

using namespace testing_support;

namespace {

using corpus::kFiles;

replay::Replay CorpusRun(const char* name) {
  const auto run = replay::Decode(corpus::Bytes(name)).replay;
  EXPECT_TRUE(run) << name;
  return run.value_or(replay::Replay{});
}

// The first items a day's layout places when nobody steers, as "frame x z type".
std::vector<std::string> FirstItems(std::uint32_t date, std::size_t count) {
  replay::Replay day;
  day.seed = replay::DailySeed(date);
  day.dailyDate = date;
  day.runs = {{3000, 0}};
  std::vector<std::string> found;
  std::size_t seen = 0;
  replay::RunRecorded(day, [&](std::uint32_t frame, const Race& race) {
    const auto& items = race.items;
    for (; seen < items.size() && found.size() < count; ++seen) {
      char line[96];
      std::snprintf(line, sizeof line, "%u %08x %08x %d", frame, Bits(items[seen].x),
                    Bits(items[seen].z), items[seen].type);
      found.push_back(line);
    }
  });
  return found;
}

TEST(DailyRaceTest, EachDateHasItsLayoutOnEveryPlatform) {
  const struct Case {
    std::uint32_t date;
    std::vector<std::string> items;
  } cases[] = {
      {20260101, {"72 3f661676 40d25ed7 1", "125 3f23d5c5 4137b415 0", "352 bf1aeb3c 4201ffef 1"}},
      {20261217, {"7 3f311b1f 3f0e3995 0", "14 bec5d893 3f9a13ab 0", "16 3f28f2c4 3fb1c7db 0"}},
      {20270704, {"162 3ec8696b 416e849f 0", "229 3f45dccb 41a8e373 1", "272 3f2be516 41c8bd7e 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(FirstItems(c.date, 3), c.items);
  }
  EXPECT_NE(FirstItems(20261217, 3), FirstItems(20261218, 3));
}

TEST(LinkTest, EveryRunGoesThroughItsLinkByteForByte) {
  for (const corpus::File& file : kFiles) {
    SCOPED_TRACE(file.name);
    const std::string text = replay::LinkText(file.bytes);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(replay::LinkBytes(text), std::string(file.bytes));
    EXPECT_EQ(replay::LinkBytes("http://127.0.0.1:8000/zorvan/#run=" + text), std::string(file.bytes));
  }
  const std::string good = replay::LinkText(kFiles[0].bytes);
  // Damaged links: a character outside the alphabet, one too many, one changed, one cut
  // short: none gives a replay.
  std::string changed = good;
  changed[200] = changed[200] == 'A' ? 'B' : 'A';
  for (const std::string& bad : {good.substr(0, 10) + "*" + good.substr(11), good + "A",
                                 good.substr(0, good.size() - 1) + "/", changed}) {
    const auto bytes = replay::LinkBytes(bad);
    EXPECT_TRUE(!bytes || !replay::Decode(*bytes).replay) << bad.substr(bad.size() - 8);
  }
  const auto cut = replay::LinkBytes(good.substr(0, 400));
  ASSERT_TRUE(cut);
  EXPECT_EQ(replay::Decode(*cut).problem, replay::Problem::kTruncated);
}

TEST(GhostTest, TheGapIsTakenWhereTheGhostWasAtTheRidersDistance) {
  replay::GhostPath path;
  path.distance = {-30.0f, -20.0f, -10.0f, 0.0f, 10.0f};
  const struct Case {
    std::uint32_t frame;
    float at;
    const char* text;  // none past the ghost's path
  } cases[] = {
      {2, -20.0f, "+0.00"},    // level
      {5, -10.0f, "+0.03"},    // two frames behind
      {1, -10.0f, "-0.03"},    // two frames ahead
      {5, -15.0f, "+0.04"},    // halfway through the ghost's third frame: 2.5 behind
      {60, 10.0f, "+0.92"},
      {3, 10.5f, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    const auto gap = replay::GhostGap(path, c.frame, c.at);
    if (c.text == nullptr) {
      EXPECT_FALSE(gap);
    } else {
      ASSERT_TRUE(gap);
      EXPECT_EQ(replay::GapText(*gap), c.text);
    }
  }
  EXPECT_EQ(replay::GapText(-0.404), "-0.40");
  EXPECT_EQ(replay::GapText(1.254), "+1.25");
}

TEST(RerunTest, ARerunInSlicesRidesAsOneCallDoesAndEachSliceKeepsItsBound) {
  replay::Replay made;
  made.seed = 4711;
  made.skip = 5000;
  made.runs = {{4000, replay::kLeft}, {21000, 0}, {1, replay::kSpace}};
  std::string why;
  const auto skipped = replay::CompleteRun(made, &why);
  ASSERT_TRUE(skipped) << why;
  const struct Slice {
    std::uint64_t outputs;
    std::uint32_t frames;
  } slices[] = {{1, 1}, {999, 7}, {1u << 19, 2000}};
  for (const replay::Replay& run : {CorpusRun("taps"), CorpusRun("weave"), *skipped}) {
    SCOPED_TRACE(run.time);
    Race wholeStart;
    std::vector<std::uint32_t> whole;
    const replay::RunResult all = replay::RunRecorded(
        run, [&](std::uint32_t, const Race& race) { whole.push_back(Bits(race.distance)); },
        &wholeStart);
    std::ostringstream wholeEngine;
    wholeEngine << wholeStart.rng;
    for (const Slice& s : slices) {
      SCOPED_TRACE(s.frames);
      std::vector<std::uint32_t> seen;
      std::uint32_t inCall = 0;
      replay::Rerun rerun(run, [&](std::uint32_t, const Race& race) {
        seen.push_back(Bits(race.distance));
        ++inCall;
      }, true);
      std::uint64_t calls = 0;
      for (bool over = false; !over; ++calls) {
        inCall = 0;
        over = rerun.Advance(s.outputs, s.frames);
        ASSERT_LE(inCall, s.frames);
      }
      // A call per slice of the skip, the last of them riding the first frames.
      const std::uint64_t skipCalls = (run.skip + s.outputs - 1) / s.outputs;
      EXPECT_EQ(calls, (skipCalls > 0 ? skipCalls - 1 : 0) +
                           (run.frames + s.frames - 1) / s.frames);
      const replay::RunResult& sliced = rerun.Result();
      EXPECT_EQ(sliced.left, all.left);
      EXPECT_EQ(sliced.frames, all.frames);
      EXPECT_EQ(sliced.time, all.time);
      EXPECT_EQ(sliced.checks, all.checks);
      EXPECT_TRUE(seen == whole);
      std::ostringstream engine;
      engine << rerun.Start().rng;
      EXPECT_EQ(engine.str(), wholeEngine.str());
      EXPECT_EQ(rerun.Start().rngUsed, run.skip);
    }
  }
}

// The game from its first scene, with runs stored beforehand.
class RideTest : public GameTest {
 protected:
  void Store(const replay::Replay& run) {
    std::string path, why;
    ASSERT_TRUE(replay::StoreNew(run, &path, &why)) << why;
  }

  // Keys for a title visit that presses `key`, then a race that steers and taps SPACE,
  // then closes the window on the next title. The race's keys count from the title's end
  // (a checked run begins its race some frames after the key), as from frame 2, where
  // SPACE ends the title. The calls of every 7th frame are kept.
  void RaceFromTheTitleWith(int key) {
    lastTitle_ = {};
    scripted::SetSoundFrames("Zorvan音楽/bike1.ogg", 400);
    // Title visits begin with PlayMusic and end with StopMusic; the filter sees every call.
    auto music = std::make_shared<int>(0), stops = std::make_shared<int>(0),
         raceFrom = std::make_shared<int>(0);
    scripted::SetRecordFilter([music, stops, raceFrom](int frame, const std::string& op) {
      if (op == "PlayMusic") ++*music;
      if (op == "StopMusic" && ++*stops == 1) *raceFrom = frame - 2;
      return (frame - *raceFrom) % 7 == 0 || op == "PlayMusic" || op == "StopMusic";
    });
    scripted::SetKeys([key, music, stops, raceFrom](int at, char keys[256]) {
      const int frame = at - *raceFrom;
      if (*music >= 2) {
        scripted::CloseWindow();
      } else if (*stops == 0) {  // on the title
        keys[key] = frame >= 2;
      } else {
        keys[KEY_INPUT_SPACE] = frame % 45 == 0;
        keys[KEY_INPUT_LEFT] = frame % 300 < 80;
        keys[KEY_INPUT_RIGHT] = frame % 500 > 420;
      }
    });
    EXPECT_EQ(RunGame([this](const SceneFunc& next) {
                if (const ShownRace* shown = next.Given(TitleScene)) lastTitle_ = *shown;
              }),
              0);
  }

  ShownRace lastTitle_;  // what the last title was given

  // The race's calls: from the title's end to the next title. `start` gets the frame count
  // of the race's first frame.
  static std::vector<scripted::Call> RaceCalls(int* start = nullptr) {
    std::vector<scripted::Call> out;
    int music = 0;
    bool raced = false;
    for (const auto& c : scripted::Calls()) {
      if (c.op == "PlayMusic") ++music;
      if (c.op == "StopMusic" && music == 1) {
        raced = true;
        if (start != nullptr) *start = c.frame;
      } else if (raced && music == 1) {
        out.push_back(c);
      }
    }
    return out;
  }

  std::vector<std::filesystem::path> Replays() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator("replays"))
      files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }

  // The one replay stored beside `stored`.
  replay::Replay Ridden(const replay::Replay& stored) {
    const auto files = Replays();
    EXPECT_EQ(files.size(), 2u);
    for (const auto& f : files) {
      const auto run = replay::Decode(Text(f.string().c_str())).replay;
      if (run && !(*run == stored)) return *run;
    }
    ADD_FAILURE() << "no new replay";
    return {};
  }
};

TEST_F(RideTest, AGhostFollowsItsRunAndChangesNothingOfTheRace) {
  // The same race twice from the same engine: with SPACE alone, then against a ghost.
  const replay::Replay ghost = CorpusRun("taps");
  Store(ghost);
  RaceFromTheTitleWith(KEY_INPUT_SPACE);
  const std::vector<scripted::Call> plain = RaceCalls();
  const std::string plainTime = Text("time.txt");
  const replay::Replay plainRun = Ridden(ghost);

  std::filesystem::remove("time.txt");
  std::filesystem::remove_all("replays");
  scripted::Reset();
  Store(ghost);
  RaceFromTheTitleWith(KEY_INPUT_G);
  int raceStart = 0;
  const std::vector<scripted::Call> raced = RaceCalls(&raceStart);
  EXPECT_EQ(Text("time.txt"), plainTime);
  const replay::Replay racedRun = Ridden(ghost);
  EXPECT_EQ(racedRun.runs, plainRun.runs);
  EXPECT_EQ(racedRun.checks, plainRun.checks);  // the same items, taken the same way

  // Set apart the ghost's own calls: its half-transparent rider and its gap box.
  const replay::GhostPath path = replay::TracePath(ghost);
  const replay::GhostPath rider = replay::TracePath(racedRun);
  std::vector<scripted::Call> others;
  int ghostDraws = 0, gaps = 0;
  for (std::size_t i = 0; i < raced.size(); ++i) {
    const scripted::Call& c = raced[i];
    if (c.op == "SetDrawBlendMode" && c.args == "1 128") {
      // Frame f of the race: the ghost where its run was after f frames, at its depth.
      const std::size_t f = static_cast<std::size_t>(c.frame - raceStart);
      ASSERT_LT(f, path.distance.size());
      const float depth = path.distance[f] - rider.distance[f];
      const auto at = Project(path.x[f], depth);
      ASSERT_TRUE(at);
      const scripted::Call& draw = raced.at(i + 1);
      EXPECT_EQ(draw.op, "DrawRotaGraph");
      EXPECT_EQ(draw.args.substr(0, draw.args.find(' ', draw.args.find(' ') + 1)),
                std::to_string(at->x) + " " + std::to_string(at->y));
      EXPECT_EQ(raced.at(i + 2).args, "0 0");
      i += 2;
      ++ghostDraws;
      continue;
    }
    if (c.op == "DrawBox" && i + 1 < raced.size() &&
        raced[i + 1].args.find(" GHOST ") != std::string::npos) {
      const std::size_t f = static_cast<std::size_t>(c.frame - raceStart);
      const auto gap = replay::GhostGap(path, static_cast<std::uint32_t>(f + 1), rider.distance[f]);
      ASSERT_TRUE(gap);
      EXPECT_NE(raced[i + 1].args.find("GHOST " + replay::GapText(*gap)), std::string::npos);
      ++i;
      ++gaps;
      continue;
    }
    others.push_back(c);
  }
  EXPECT_GT(ghostDraws, 10);  // within eight units ahead, in every 7th frame
  EXPECT_GT(gaps, 1000);
  ASSERT_EQ(others.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(others[i].op, plain[i].op) << i;
    ASSERT_EQ(others[i].args, plain[i].args) << i;
  }
}

TEST_F(RideTest, TheDailyRaceKeepsItsTimeInItsReplayAndTheClassicEngineAsItWas) {
  std::ostringstream before;
  before << FreshRace().race.rng;
  RaceFromTheTitleWith(KEY_INPUT_D);
  std::ostringstream after;
  after << lastTitle_.race.rng;
  EXPECT_EQ(before.str(), after.str());
  EXPECT_EQ(lastTitle_.race.rngUsed, 0u);
  EXPECT_FALSE(std::filesystem::exists("time.txt"));
  const auto files = Replays();
  ASSERT_EQ(files.size(), 1u);
  const std::string bytes = Text(files[0].string().c_str());
  const replay::Verdict v = replay::Verify(bytes);
  EXPECT_EQ(v.outcome, replay::Outcome::kAgrees) << v.why;
  const std::uint32_t today = replay::UtcDate(static_cast<std::int64_t>(std::time(nullptr)));
  EXPECT_EQ(v.replay->dailyDate, today);
  EXPECT_EQ(v.replay->seed, replay::DailySeed(today));
  EXPECT_NE(replay::ShowText(*v.replay).find("race daily " + replay::DateText(today) + "\n"),
            std::string::npos);
  EXPECT_EQ(replay::BestDailyTime(today), v.replay->time);
  // A day's race on another engine is not that day's race.
  replay::Replay moved = *v.replay;
  moved.seed += 1;
  EXPECT_EQ(replay::VerifyRun(moved).outcome, replay::Outcome::kDisagrees);
}

TEST_F(RideTest, ThirtyIdleSecondsPlayTheDemoAndAKeyEndsItWithoutARace) {
  LoadEverything();
  scripted::SetRecordFilter([](int, const std::string& op) {
    return op == "DrawString" || op == "PlayMusic";
  });
  scripted::CloseAtFrame(5000);
  const SceneFunc watch = TitleScene(FreshRace());
  EXPECT_EQ(watch, SceneFunc(WatchScene));
  EXPECT_EQ(scripted::Frames(), 30 * 60 - 1);  // the last idle frame is not presented
  const auto demo = replay::DemoRun();
  ASSERT_TRUE(demo);
  EXPECT_EQ(replay::VerifyRun(*demo).outcome, replay::Outcome::kAgrees);

  // A SPACE press ends the demo; held on, it does not start a race.
  const int from = scripted::Frames();
  scripted::SetKeys([from](int frame, char keys[256]) {
    keys[KEY_INPUT_SPACE] = frame >= from + 100;
  });
  EXPECT_EQ(watch(), SceneFunc(TitleScene));
  EXPECT_EQ(scripted::Frames(), from + 100);
  EXPECT_NE(scripted::CallsOf("DrawString").back().args.find("DEMO"), std::string::npos);
  scripted::CloseAtFrame(from + 200);
  EXPECT_EQ(TitleScene(FreshRace()), SceneFunc(ResetScene));  // closed, not started
  EXPECT_EQ(scripted::Frames(), from + 200);
  EXPECT_FALSE(std::filesystem::exists("time.txt"));
}

TEST_F(RideTest, ATitleTouchedWithinThirtySecondsPlaysNoDemo) {
  LoadEverything();
  scripted::SetKeys([](int frame, char keys[256]) { keys[KEY_INPUT_A] = frame == 1700; });
  scripted::CloseAtFrame(3400);
  EXPECT_EQ(TitleScene(FreshRace()), SceneFunc(ResetScene));
  EXPECT_EQ(scripted::Frames(), 3400);
}

}  // namespace
