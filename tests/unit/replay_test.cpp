// Replays: the file format and its refusals, the corpus every platform must re-run to the
// same times, a race recorded from the title and watched again, the store and the text.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "harness.h"
#include "tests/replay/corpus.h"
#include "records/record_file.h"
#include "shell/entry.h"
#include "replay/recorder.h"
#include "replay/replay.h"
#include "replay/run.h"
#include "replay/splits.h"
#include "replay/store.h"
#include "replay/text.h"

using namespace testing_support;

namespace {

using corpus::kFiles;

// On a name the corpus lacks, this fails the calling test without stopping it and returns the
// empty string.
std::string Bytes(const char* name) {
  std::string bytes = corpus::Bytes(name);
  EXPECT_FALSE(bytes.empty()) << "no corpus file " << name;
  return bytes;
}

// The name must be a corpus file that decodes, since the decoded optional is dereferenced
// unchecked.
replay::Replay CorpusRun(const char* name) { return *replay::Decode(Bytes(name)).replay; }

TEST(ReplayCorpusTest, EveryRunReplaysToItsTimeAndChecks) {
  ASSERT_GE(std::size(kFiles), 20u);
  for (const corpus::File& file : kFiles) {
    SCOPED_TRACE(file.name);
    const replay::Verdict v = replay::Verify(file.bytes);
    EXPECT_EQ(v.outcome, replay::Outcome::kAgrees) << v.why;
    EXPECT_EQ(v.replayedTime, file.time);
    EXPECT_EQ(v.replayedFrames, file.frames);
    ASSERT_TRUE(v.replay);
    // One check value is kept per whole 60 frames; for example, 9367 frames give 156 checks.
    EXPECT_EQ(v.replay->checks.size(), file.frames / 60);
    // The file is exactly what the format writes for what it holds.
    EXPECT_EQ(replay::Encode(*v.replay), file.bytes);
  }
}

TEST(ReplaySplitsTest, ACorpusRunReachesEveryCheckpointInOrderAndTheLastIsItsTime) {
  for (const corpus::File& file : kFiles) {
    SCOPED_TRACE(file.name);
    // A corpus run must reach all kCheckpoints, and its last checkpoint's time must equal the
    // run's time.
    const replay::Splits splits = replay::SplitsOf(CorpusRun(file.name));
    ASSERT_EQ(splits.reached, replay::kCheckpoints);
    EXPECT_EQ(splits.time.back(), file.time);
    // Times must not decrease, while the frames of successive checkpoints must strictly increase.
    for (int k = 1; k < replay::kCheckpoints; ++k) {
      EXPECT_LE(splits.time[k - 1], splits.time[k]);
      EXPECT_LT(splits.frame[k - 1], splits.frame[k]);
    }
  }
}

TEST(ReplaySplitsTest, CheckpointsAreExactTenthsAndOneFrameMayPassSeveral) {
  // Checkpoint k lies k tenths of the way to the goal. 7 × 175.8125 = 1230.6875, and these
  // sixteenths are exact in a float, so equality comparisons hold.
  EXPECT_EQ(replay::CheckpointDistance(1), 175.8125f);
  EXPECT_EQ(replay::CheckpointDistance(7), 1230.6875f);
  EXPECT_EQ(replay::CheckpointDistance(10), kGoalDistance);

  Race race;
  ResetRace(race);
  replay::Splits splits;
  // Just short of 175.8125, so no checkpoint is passed.
  race.distance = 175.8124f;
  race.raceFrames = 100;
  // The first argument is the replay frame recorded in frame[], while the time comes from
  // race.raceFrames.
  EXPECT_FALSE(splits.See(1, race));
  // 527.4375 is 3 × 175.8125, so one call passes checkpoints one, two and three.
  race.distance = 527.4375f;  // past the first and exactly on the third
  race.raceFrames = 101;
  EXPECT_TRUE(splits.See(2, race));
  // Each checkpoint passed in that call gets the same time, 101, and the same frame, 2. Unreached
  // entries keep -1.
  EXPECT_EQ(splits.reached, 3);
  EXPECT_EQ(splits.time[0], 101);
  EXPECT_EQ(splits.time[2], 101);
  EXPECT_EQ(splits.frame[2], 2u);
  EXPECT_EQ(splits.time[3], -1);
}

TEST(ReplayCorpusTest, ShowsTextMakesTheSameFileAgain) {
  for (const corpus::File& file : kFiles) {
    SCOPED_TRACE(file.name);
    const replay::Replay run = CorpusRun(file.name);
    replay::Parsed parsed = replay::ParseText(replay::ShowText(run));
    ASSERT_TRUE(parsed.run) << parsed.why;
    std::string why;
    // The text round trip ends in CompleteRun, which must yield a replay that encodes to the
    // corpus bytes exactly.
    const auto made = replay::CompleteRun(*parsed.run, &why);
    ASSERT_TRUE(made) << why;
    EXPECT_EQ(replay::Encode(*made), file.bytes);
  }
}

// Rewrites a field and mends the check sum, so that what follows the sum is tested.
std::string WithBody(std::string bytes, std::size_t at, std::string_view value) {
  // The body starts after the 16-byte header, so WithBody(good, 24, v) writes file bytes 40 to 43.
  bytes.replace(16 + at, value.size(), value);
  return corpus::Mended(std::move(bytes));
}

// Writes v low byte first; Le32(0x01020304) gives the bytes 04 03 02 01.
std::string Le32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

TEST(ReplayFormatTest, EveryCutOfAFileIsRefusedAsCutShort) {
  const std::string whole = Bytes("taps");
  // Every prefix from 1 byte to one short of the whole is tried. The 0-byte prefix is the "empty"
  // case of the next test.
  for (std::size_t n = 1; n < whole.size(); ++n) {
    const replay::Decoded d = replay::Decode(std::string_view(whole).substr(0, n));
    ASSERT_EQ(d.problem, replay::Problem::kTruncated) << n << ": " << d.why;
  }
}

TEST(ReplayFormatTest, DamagedFilesGetTheirOneLine) {
  const std::string good = Bytes("taps");
  const replay::Replay run = CorpusRun("taps");
  std::string flipped = good;
  // A byte 40 from the end is changed, and the sum is left unmended so the damage is found.
  flipped[good.size() - 40] ^= 0x10;  // in the check values
  std::string keyFlip = good;
  // File byte 76, which is body offset 60.
  keyFlip[16 + 60] ^= 0x01;  // among the key runs
  std::string newer = good, older = good, rules = good, foreign = good;
  // Byte 8 holds the format version and byte 10 the rules version, as the expected lines for 2, 0
  // and 7 show. Byte 0 starts the file's mark.
  newer[8] = 2;
  older[8] = 0;
  rules[10] = 7;
  foreign[0] = 'X';
  replay::Replay overlong = run;
  // Encode writes a correct check sum for this run, so only the key runs are at fault.
  overlong.runs.back().frames += 5;  // a key run past the race's frames
  const struct Case {
    const char* what;
    std::string bytes;
    replay::Problem problem;
    const char* line;
  } cases[] = {
      {"empty", "", replay::Problem::kEmpty, "empty file"},
      {"foreign", foreign, replay::Problem::kForeign, "not a Zorvan replay"},
      {"text", "seed 1\nskip 0\n", replay::Problem::kForeign, "not a Zorvan replay"},
      {"a bit flipped in the checks", flipped, replay::Problem::kDamaged, "check sum"},
      {"a bit flipped in the keys", keyFlip, replay::Problem::kDamaged, "check sum"},
      {"newer format", newer, replay::Problem::kNewerFormat,
       "format version 2 is newer than this program's 1"},
      {"format 0", older, replay::Problem::kUnknownFormat, "unknown format version 0"},
      {"other rules", rules, replay::Problem::kOtherRules,
       "ridden under rules version 7; this program keeps rules version 1"},
      {"trailing bytes", good + "xyz", replay::Problem::kTrailing, "3 bytes after its end"},
      {"two billion frames", WithBody(good, 24, Le32(2000000000u)), replay::Problem::kInvalid,
       "invalid frame count: 2000000000"},
      {"a time past the frames", WithBody(good, 20, Le32(run.frames)),
       replay::Problem::kInvalid, "invalid time"},
      {"a skip over the bound", WithBody(good, 4, Le32(0) + Le32(1)), replay::Problem::kInvalid,
       "invalid skip"},
      {"a key run count the file cannot hold", WithBody(good, 36 + 1 + 3 + 1 + 5, "\xff\xff\xff\x7f"),
       replay::Problem::kInvalid, "key run"},
      {"a key run past the end of the race", [&] {
         // The bytes come from encoding the overlong run rather than from patching the good file.
         std::string b = replay::Encode(overlong);
         return b;
       }(), replay::Problem::kInvalid, "invalid key runs"},
      {"a daily flag without its date", WithBody(good, 15, std::string(1, '\1')),
       replay::Problem::kInvalid, "invalid date: a daily race without its date"},
      {"a race kind that is none", WithBody(good, 15, std::string(1, '\2')),
       replay::Problem::kInvalid, "invalid race kind: 2 (0 classic, 1 daily)"},
      {"too large", std::string(replay::kMaxFileBytes + 1, 'Z'), replay::Problem::kTooLarge,
       "too large"},
  };
  // Each refusal must carry its problem and a single line naming it, and Verify must refuse the
  // same bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const replay::Decoded d = replay::Decode(c.bytes);
    EXPECT_EQ(d.problem, c.problem) << d.why;
    EXPECT_NE(d.why.find(c.line), std::string::npos) << d.why;
    EXPECT_EQ(d.why.find('\n'), std::string::npos);
    EXPECT_EQ(replay::Verify(c.bytes).outcome, replay::Outcome::kRefused);
  }
}

TEST(ReplayVerifyTest, ARunTheRulesTakeAnotherWayIsNamedToItsSecond) {
  const replay::Replay run = CorpusRun("taps");
  replay::Replay late = run;
  late.time += 1;
  replay::Replay early = run;
  early.time -= 1;
  // SPACE held instead of released for one frame deep in the race: the state parts there.
  replay::Replay keys = run;
  // Walks whole key runs until the one holding frame 6000. Afterwards, frame is the 0-based start
  // of run `at`.
  std::uint32_t frame = 0;
  std::size_t at = 0;
  for (; at < keys.runs.size() && frame + keys.runs[at].frames < 6000; ++at)
    frame += keys.runs[at].frames;
  // The left and right bits are flipped for that entire run.
  keys.runs[at].keys ^= replay::kLeft | replay::kRight;
  // The 1-based number of the run's first frame. For example, 5995 gives second (5995 + 59) / 60 =
  // 100, and 6001 gives 101.
  const std::uint32_t changedFrame = frame + 1;
  replay::Replay shortKeys = run;
  // With the last run's keys cleared, the tap that leaves the race never happens.
  shortKeys.runs.back().keys = 0;  // the leaving tap never comes
  const struct Case {
    const char* what;
    const replay::Replay& run;
    const char* line;
    std::uint32_t second;
  } cases[] = {
      {"a time one frame late", late, "claims a time of", 0},
      {"a time one frame early", early, "claims a time of", 0},
      {"keys changed", keys, "parts from the rules in second", (changedFrame + 59) / 60},
      {"keys that never leave", shortKeys, "before the race is left", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const replay::Verdict v = replay::Verify(replay::Encode(c.run));
    EXPECT_EQ(v.outcome, replay::Outcome::kDisagrees);
    EXPECT_NE(v.why.find(c.line), std::string::npos) << v.why;
    // A second of 0 in the table means the test does not check that field.
    if (c.second != 0) {
      EXPECT_EQ(v.firstDifferingSecond, c.second) << v.why;
    }
  }
}

TEST(ReplayTextTest, MakeNeedsSeedSkipAndKeysAndRefusesKeysThatMissTheEnd) {
  const struct Case {
    const char* text;
    const char* line;
  } cases[] = {
      {"skip 0\n19500 -\n1 S\n", "a seed and a skip line are needed"},
      {"seed 1\nskip 0\n", "no key lines"},
      {"seed 1\nskip 0\n10 SR\n", "line 3: keys are L, R and S in that order"},
      {"seed 1\nskip 0\n0 L\n", "line 3: a key line is COUNT KEYS"},
      {"seed 1\nskip 0\nrules 2\n", "line 3: this program keeps rules version 1"},
      {"seed 1\nskip 0\nspeed 9\n", "line 3: unknown field speed"},
      {"seed 1\nskip 2000000000\n", "line 2: skip takes a number from 0 to"},
      {"seed -1\nskip 0\n", "line 1: seed takes a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const replay::Parsed p = replay::ParseText(c.text);
    EXPECT_FALSE(p.run);
    EXPECT_NE(p.why.find(c.line), std::string::npos) << p.why;
  }

  // These texts parse, but CompleteRun refuses them.
  const struct Ending {
    const char* keys;
    const char* line;
  } endings[] = {
      {"19000 -\n", "the keys end at frame 19000 before the race is left"},
      {"19500 -\n1 S\n9 -\n", "the race is left at frame 19501; the keys go on to frame 19510"},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.keys);
    const replay::Parsed p = replay::ParseText(std::string("seed 12345\nskip 0\n") + e.keys);
    ASSERT_TRUE(p.run) << p.why;
    std::string why;
    EXPECT_FALSE(replay::CompleteRun(*p.run, &why));
    EXPECT_EQ(why, e.line);
  }
}

TEST(ReplayTextTest, ShowWritesTheHeaderThenTheKeys) {
  const std::string text = replay::ShowText(CorpusRun("flutter"));
  // Each line is searched with its leading break, so it must be a whole line after the start.
  for (const char* line : {"\nseed 4711\n", "\nskip 0\n", "\nframes 9367\n", "\ntime 8813\n",
                           "\nrace classic\n", "\nridden 2026-12-17T00:00:00Z\n", "\n1 L\n",
                           "\n1 R\n", "\n1 LS\n", "\n1 LRS\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // rfind from position 0 is a starts-with test, so the text must begin with the format line, then
  // the rules line.
  EXPECT_EQ(text.rfind("format 1\nrules 1\n", 0), 0u);
}

// The game from its first scene: a race ridden from the title, the record scene, then the
// run watched from the title with R.
class ReplayGameTest : public GameTest {
 protected:
  // Draws of the road, the items and the rider, split at each title visit.
  std::vector<std::vector<std::string>> Visits() {
    // Calls before the first PlayMusic belong to no visit and are dropped.
    std::vector<std::vector<std::string>> visits;
    for (const auto& c : scripted::Calls()) {
      if (c.op == "PlayMusic") visits.emplace_back();
      else if (!visits.empty()) visits.back().push_back(c.op + " " + c.args);
    }
    return visits;
  }
};

TEST_F(ReplayGameTest, ARaceFromTheTitleIsKeptAndWatchedAsItWasRidden) {
  // Every road draw, and the items and rider of every 25th frame of each visit: enough to
  // tell two races apart, little enough to keep the test fast.
  int visitStart = -1;
  std::size_t visit = 0;  // title visits so far, each begun with PlayMusic
  // The filter and the keys callback share visit and visitStart, which reset at each PlayMusic.
  scripted::SetRecordFilter([&](int frame, const std::string& op) {
    if (op == "PlayMusic") {
      visitStart = -1;
      ++visit;
    }
    // visitStart is the first road-draw frame of the visit. With visitStart at 300, rider draws
    // are kept at frames 300, 325, 350 and so on.
    if (op == "DrawModiGraph" && visitStart < 0) visitStart = frame;
    // PlayMusic is kept so Visits can split the record at each title.
    return op == "PlayMusic" || op == "DrawModiGraph" ||
           (op == "DrawRotaGraph" && visitStart >= 0 && (frame - visitStart) % 25 == 0);
  });
  scripted::SetSoundFrames("Zorvan音楽/bike1.ogg", 400);
  int watchFrom = -1;
  scripted::SetKeys([&](int frame, char keys[256]) {
    if (visit == 1) {  // the first title, then the race: steering and boosts
      // SPACE every 45th frame from frame 45, LEFT for the first 80 of every 300 frames, and RIGHT
      // for the last 79 of every 500.
      keys[KEY_INPUT_SPACE] = frame >= 4 && frame % 45 == 0;
      keys[KEY_INPUT_LEFT] = frame % 300 < 80;
      keys[KEY_INPUT_RIGHT] = frame % 500 > 420;
    } else if (visit == 2) {  // the second title: R, then hands off while it plays
      if (watchFrom < 0) watchFrom = frame;
      // R is held for two frames, starting two frames after the second title's first frame.
      keys[KEY_INPUT_R] = frame >= watchFrom + 2 && frame < watchFrom + 4;
    } else if (visit == 3) {
      // The third title closes the window, so RunGame returns.
      scripted::CloseWindow();
    }
  });
  EXPECT_EQ(RunGame(), 0);

  // After one race, time.txt holds that race's time alone.
  const int time = std::stoi(Text("time.txt"));
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator("replays"))
    files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string bytes = Text(files[0].string().c_str());
  const replay::Verdict v = replay::Verify(bytes);
  EXPECT_EQ(v.outcome, replay::Outcome::kAgrees) << v.why;
  EXPECT_EQ(v.replayedTime, time);
  EXPECT_EQ(v.replay->time, time);
  EXPECT_EQ(v.replay->platform, ZORVAN_PLATFORM);
  // The same seed is expected of a fresh race's engine in the watching test below.
  EXPECT_EQ(v.replay->seed, 20261215u);

  // The race and its watching draw the same road, items and rider, frame for frame.
  const auto visits = Visits();
  // The three visits are the race's title, the watching title and the closing title.
  ASSERT_EQ(visits.size(), 3u);
  auto raceDraws = visits[0], watchDraws = visits[1];
  // Drop the title frames before each race (the yukkuri picture is a DrawRotaGraph).
  const auto firstRoad = [](const std::vector<std::string>& draws) {
    return std::find_if(draws.begin(), draws.end(),
                        [](const std::string& d) { return d.rfind("DrawModiGraph", 0) == 0; });
  };
  raceDraws.erase(raceDraws.begin(), firstRoad(raceDraws));
  watchDraws.erase(watchDraws.begin(), firstRoad(watchDraws));
  // More than 19000 draws show the race really ran before the two lists are compared.
  ASSERT_GT(raceDraws.size(), 19000u);
  EXPECT_TRUE(raceDraws == watchDraws);
}

TEST_F(ReplayGameTest, WatchingLeavesTheRaceEngineAndKeyCountersAsTheyWere) {
  LoadEverything();
  scripted::SetRecordFilter([](int, const std::string& op) { return op == "DrawString"; });
  ShownRace shown = FreshRace();
  // The engine and key counters are moved away from a fresh race, so restoring a fresh state would
  // be caught.
  shown.race.rng.discard(1234);
  shown.race.rngUsed = 1234;
  shown.race.keyCount[CounterOf(kSpace)] = 1;
  shown.race.keyCount[CounterOf(kLeft)] = 77;
  std::ostringstream before;
  // The engine's full state is streamed out as text, so it can be compared after watching.
  before << shown.race.rng;
  const SceneFunc title = WatchScene({CorpusRun("counters"), "REPLAY", std::nullopt, shown});
  // Watching hands back to the title, and Given yields the race it passes on.
  ASSERT_EQ(title, SceneFunc(TitleScene));
  const Race& after = title.Given(TitleScene)->race;
  std::ostringstream engine;
  engine << after.rng;
  EXPECT_EQ(before.str(), engine.str());
  EXPECT_EQ(after.rngUsed, 1234u);
  EXPECT_EQ(after.rngSeed, 20261215u);
  EXPECT_EQ(after.keyCount[CounterOf(kSpace)], 1);
  EXPECT_EQ(after.keyCount[CounterOf(kLeft)], 77);
  ASSERT_FALSE(scripted::CallsOf("DrawString").empty());
  // The label passed to WatchScene is what the last drawn string shows.
  EXPECT_NE(scripted::CallsOf("DrawString").back().args.find("REPLAY"), std::string::npos);
}

TEST_F(ReplayGameTest, RWithNoStoredRunOnlySaysSo) {
  LoadEverything();
  // R is down on odd frames, so it is pressed again and again with no run stored.
  scripted::SetKeys([](int frame, char keys[256]) { keys[KEY_INPUT_R] = frame % 2 == 1; });
  scripted::CloseAtFrame(10);
  // When the window closes at frame 10, the title returns ResetScene rather than starting
  // anything.
  EXPECT_EQ(TitleScene(FreshRace()), SceneFunc(ResetScene));
  EXPECT_EQ(scripted::Frames(), 10);
  EXPECT_EQ(scripted::CallsOf("DrawFormatString", 5).at(0).args,
            "30 400 13158600 R G: no run stored yet  D daily");
}

TEST_F(ReplayGameTest, TheStoreNeverReplacesAFileAndAFailureCostsNoTime) {
  const replay::Replay run = CorpusRun("straight");
  std::string first, second, why;
  ASSERT_TRUE(replay::StoreNew(run, &first, &why)) << why;
  ASSERT_TRUE(replay::StoreNew(run, &second, &why)) << why;
  // The name joins a date stamp with the run's time, 18982. A second store of the same run adds
  // "-2" instead of overwriting.
  EXPECT_EQ(first, "replays/20261217-000000-18982.zrp");
  EXPECT_EQ(second, "replays/20261217-000000-18982-2.zrp");
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("replays")) {
    ++count;
    EXPECT_EQ(entry.path().extension(), ".zrp");  // no temporary file is left
  }
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(replay::BestStoredRun()->time, 18982);

  // A replays folder that cannot be made: the time is stored all the same.
  std::filesystem::remove_all("replays");
  // A plain file named replays keeps the folder from being made.
  std::ofstream("replays") << "not a folder";
  EXPECT_FALSE(replay::StoreNew(run, &first, &why));
  EXPECT_FALSE(why.empty());
  LoadEverything();
  FinishedRace finished{FreshRace(), std::nullopt};
  finished.shown.race.raceFrames = 4321;
  testing::internal::CaptureStderr();
  // RecordScene still stores the time and goes to the title. Its stderr report is captured only to
  // keep it out of the output.
  EXPECT_EQ(RecordScene(finished), SceneFunc(TitleScene));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadBestTime(), 4321);  // the record is there, in the platform's own line ending
}

TEST_F(ReplayGameTest, TheBestRunIsTheSmallestTimeThenTheEarliestRideWhateverTheIndexSays) {
  // One rule (BetterRun) for R, G and the page's copied link: the smaller time, then the
  // earlier ride, then the name that sorts first.
  const struct Case {
    replay::StoredRun a, b;
    bool aBetter;
  } rules[] = {
      {{"x.zrp", 100, 0, 50}, {"y.zrp", 101, 0, 10}, true},
      {{"x.zrp", 100, 0, 50}, {"y.zrp", 100, 0, 10}, false},
      {{"y.zrp", 100, 0, 10}, {"x.zrp", 100, 0, 10}, false},
      {{"x.zrp", 100, 0, 10}, {"x.zrp", 100, 0, 10}, false},
  };
  // The last field decides ties on time. Case one: 100 beats 101 despite the later ride. Case two:
  // a tie ridden at 50 loses to one ridden at 10. Case three: "y" loses to "x". Case four:
  // identical runs give false, so BetterRun is strict.
  for (const Case& c : rules)
    EXPECT_EQ(replay::BetterRun(c.a, c.b), c.aBetter) << c.a.name << " " << c.b.name;

  // The index beside the folder follows it: runs stored, copied in, damaged, taken away.
  replay::Replay run = replay::Decode(corpus::Bytes("straight")).replay.value();
  // Only riddenAt changes, so the stored runs tie on time and the earlier ride must win.
  const auto stored = [&](std::int64_t riddenAt) {
    replay::Replay r = run;
    r.riddenAt = riddenAt;
    std::string path, why;
    EXPECT_TRUE(replay::StoreNew(r, &path, &why)) << why;
    return path;
  };
  // With nothing stored, this yields the riddenAt of a default Replay.
  const auto best = [] { return replay::BestStoredRun().value_or(replay::Replay{}).riddenAt; };
  EXPECT_FALSE(replay::BestStoredRun());
  stored(1800000000);
  const std::string earlier = stored(1700000000);
  EXPECT_EQ(best(), 1700000000);
  EXPECT_TRUE(std::filesystem::exists(replay::kReplayIndex));
  // The name is given without the "replays/" prefix.
  EXPECT_EQ(replay::BestStoredRunName(), earlier.substr(std::string("replays/").size()));

  // A faster run copied in by hand, not through the store.
  replay::Replay faster = replay::Decode(corpus::Bytes("taps")).replay.value();
  ASSERT_LT(faster.time, run.time);
  faster.riddenAt = 1900000000;
  // Written straight into the folder, this file is still found, and its removal brings the earlier
  // best back.
  std::ofstream("replays/copied.zrp", std::ios::binary) << replay::Encode(faster);
  EXPECT_EQ(best(), 1900000000);
  std::filesystem::remove("replays/copied.zrp");
  EXPECT_EQ(best(), 1700000000);

  // An index that is damaged, or that claims a better time than its file holds, as a new
  // process finds it: the files decide.
  for (const char* text : {"not an index", ""}) {
    // ForgetStoredRuns drops what this process holds, so the broken index is read afresh.
    std::ofstream(replay::kReplayIndex, std::ios::binary) << text;
    replay::ForgetStoredRuns();
    EXPECT_EQ(best(), 1700000000) << text;
  }
  std::string index = Text(replay::kReplayIndex);
  // The index line of the run ridden at 1800000000 starts with its time and a 0.
  const std::string line = std::to_string(run.time) + " 0 1800000000 ";
  ASSERT_NE(index.find(line), std::string::npos) << index;
  // The time becomes 1, better than its file's. The best must stay 1700000000, and the false line
  // must be rewritten out of the index.
  index.replace(index.find(line), line.size(), "1 0 1800000000 ");
  std::ofstream(replay::kReplayIndex, std::ios::binary) << index;
  replay::ForgetStoredRuns();
  EXPECT_EQ(best(), 1700000000);
  EXPECT_EQ(Text(replay::kReplayIndex).find("1 0 1800000000 "), std::string::npos);

  // A run whose file has become unreadable is passed by.
  std::ofstream(earlier, std::ios::binary | std::ios::trunc) << "damaged";
  // Overwriting the earlier run's file leaves the later ride as the best.
  EXPECT_EQ(best(), 1800000000);
}

TEST(ReplayDateTest, UtcDatesAndStampsAcrossTheCalendar) {
  const struct Case {
    std::int64_t seconds;
    std::uint32_t date;
    const char* stamp;
  } cases[] = {
      {0, 19700101, "1970-01-01T00:00:00Z"},
      {951782400, 20000229, "2000-02-29T00:00:00Z"},
      {1797551999, 20261217, "2026-12-17T23:59:59Z"},
      {4107542400, 21000301, "2100-03-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replay::UtcDate(c.seconds), c.date);
    EXPECT_EQ(replay::UtcStamp(c.seconds), c.stamp);
    // DayStart is the date's midnight. For example, 1797551999 % 86400 = 86399 gives 1797465600.
    EXPECT_EQ(replay::DayStart(c.date), c.seconds - c.seconds % 86400) << c.stamp;
    replay::Parsed p =
        replay::ParseText(std::string("seed 1\nskip 0\nridden ") + c.stamp + "\n1 -\n");
    ASSERT_TRUE(p.run) << p.why;
    // A "ridden" stamp in the text parses back to the same seconds.
    EXPECT_EQ(p.run->riddenAt, c.seconds);
  }
  // The failing dates are day 31 of November, February 29 of 2025, month 13 and day 0; each gives
  // an empty result.
  for (std::uint32_t notADay : {20261131u, 20250229u, 20261300u, 20261200u})
    EXPECT_FALSE(replay::DayStart(notADay)) << notADay;
}

}  // namespace
