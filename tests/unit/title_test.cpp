#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "harness.h"
#include "tests/replay/corpus.h"
#include "replay/run.h"
#include "replay/store.h"

using namespace testing_support;

namespace {

class TitleTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    LoadScene(FreshRace());
    scripted::SetLoadFrames(-1);  // loads finish only when the test says so
    scripted::CloseAtFrame(100);  // a title that never leaves fails instead of hanging
  }

  // The best-time lines the title drew, one per presented frame.
  std::vector<std::string> BestTimeLines() {
    std::vector<std::string> out;
    for (const auto& c : scripted::CallsOf("DrawFormatString"))
      if (c.args.rfind("30 380 16711680 ", 0) == 0) out.push_back(c.args.substr(16));
    return out;
  }
};

TEST_F(TitleTest, SpaceHeldOnArrivalMustBeReleasedAndPressedAgain) {
  scripted::FinishLoads();
  // Held for frames 0-4 (from the finished race), up for 5-6, down again from 7.
  scripted::SetKeys([](int frame, char keys[256]) {
    keys[KEY_INPUT_SPACE] = frame < 5 || frame >= 7;
  });
  EXPECT_EQ(TitleScene(FreshRace()), SceneFunc(ResetScene));
  EXPECT_EQ(scripted::Frames(), 7);  // the accepting frame is not presented
  EXPECT_EQ(scripted::CallsOf("PlayMusic").at(0).args, "Zorvan音楽/title.mp3 3");
  EXPECT_EQ(scripted::Calls().back().op, "StopMusic");
}

TEST_F(TitleTest, LoadingBlocksTheStartUntilTheLastLoadIsIn) {
  scripted::SetLoadFrames(6);
  scripted::SetKeys([](int frame, char keys[256]) {
    keys[KEY_INPUT_SPACE] = frame >= 2;  // up at first, then held through the loading
  });
  EXPECT_EQ(TitleScene(FreshRace()), SceneFunc(ResetScene));
  EXPECT_EQ(scripted::Frames(), 6);
  for (int f = 0; f < 6; ++f)
    EXPECT_EQ(scripted::CallsOf("DrawFormatString", f).at(0).args,
              "30 420 65535 Now Loading...");
  // The accepting frame drew the title but not the best time, and was not flipped.
  EXPECT_EQ(scripted::CallsOf("DrawGraph", 6).size(), 1u);
  EXPECT_TRUE(scripted::CallsOf("DrawFormatString", 6).empty());
}

TEST_F(TitleTest, TheBestTimeLineShowsTheRecordFileEveryFrame) {
  struct Case {
    const char* records;
    const char* line;
  } cases[] = {
      {nullptr, "High Time 10:00:00"},
      {"3630\n", "High Time 01:00:30"},
      {"360000\n", "High Time 10:00:00"},
      {"-5\n", "High Time 00:00:-5"},
  };
  for (const Case& c : cases) {
    if (c.records) WriteRecords(c.records);
    scripted::Reset();
    LoadEverything();
    scripted::CloseAtFrame(2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(TitleScene(FreshRace()), SceneFunc(ResetScene)) << "closing still leads on to the race";
    EXPECT_EQ(BestTimeLines(), (std::vector<std::string>{c.line, c.line})) << c.line;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

}  // namespace

namespace {

// The title with a stored run that takes long to ride again: its engine drawn 2^22 outputs
// past its seed (a shared link of 1,400 characters asks 2^30).
class TitleCheckTest : public GameTest {};

TEST_F(TitleCheckTest, ALongCheckLeavesTheTitleRunningAndSaysSoThenPlaysTheRun) {
  replay::Replay made;
  made.seed = 4711;
  made.skip = 1u << 22;
  made.runs = {{25000, 0}, {1, replay::kSpace}};  // straight on, then SPACE after the goal
  std::string why;
  const auto run = replay::CompleteRun(made, &why);
  ASSERT_TRUE(run) << why;
  ASSERT_TRUE(replay::StoreNew(*run, nullptr, &why)) << why;

  LoadEverything();
  scripted::SetRecordFilter([](int, const std::string& op) {
    return op == "DrawFormatString" || op == "DrawModiGraph";
  });
  scripted::SetKeys([](int frame, char keys[256]) { keys[KEY_INPUT_R] = frame >= 2 && frame < 4; });
  const SceneFunc watch = TitleScene(FreshRace());
  EXPECT_EQ(watch, SceneFunc(WatchScene));

  // Frames went on being presented while the run was checked, each saying so.
  int checking = 0;
  for (const auto& c : scripted::CallsOf("DrawFormatString"))
    if (c.args.find("Checking the run") != std::string::npos) ++checking;
  EXPECT_GE(checking, 2);
  EXPECT_TRUE(scripted::CallsOf("DrawModiGraph").empty());

  // The watch starts from the engine the check drew past the skip, and rides to the time.
  scripted::SetKeys({});
  EXPECT_EQ(watch(), SceneFunc(TitleScene));
  EXPECT_EQ(LastShownRaceTime(), TimeText(run->time));
  EXPECT_EQ(scripted::CallsOf("DrawModiGraph").size(), run->frames);
}

// A replays folder its index does not know, as the first visit after an update finds it:
// read a few files a frame, the title going on and saying so; R waits until they are read,
// and a visit left before then leaves what it read to the next.
TEST_F(TitleCheckTest, AFolderWithNoIndexIsReadOverFramesAndItsBestRunIsOfferedOnceRead) {
  constexpr int kRuns = 300;
  std::int32_t fastest = 1 << 30;
  for (int i = 0; i < kRuns; ++i) {
    const corpus::File& file = corpus::kFiles[i % std::size(corpus::kFiles)];
    replay::Replay run = *replay::Decode(file.bytes).replay;
    run.riddenAt = 1700000000 + 60 * i;
    std::string why;
    ASSERT_TRUE(replay::StoreNew(run, nullptr, &why)) << why;
    if (run.dailyDate == 0) fastest = std::min(fastest, run.time);
  }
  std::filesystem::remove(replay::kReplayIndex);
  replay::ForgetStoredRuns();  // as a new process

  LoadEverything();
  scripted::SetRecordFilter([](int, const std::string& op) { return op == "DrawFormatString"; });
  // The keys line of each frame, after its position and colour.
  const auto lines = [] {
    std::vector<std::string> out;
    for (const auto& c : scripted::CallsOf("DrawFormatString"))
      if (c.args.rfind("30 400 ", 0) == 0) out.push_back(c.args.substr(c.args.find(' ', 7) + 1));
    return out;
  };
  // How far the reading got, from the frames that said so.
  const auto reading = [](const std::vector<std::string>& seen, unsigned* of) {
    std::vector<unsigned> read;
    for (const std::string& line : seen) {
      unsigned done = 0;
      if (std::sscanf(line.c_str(), "Reading the stored runs: %u of %u", &done, of) != 2) break;
      if (!read.empty()) {
        EXPECT_GT(done, read.back());
      }
      read.push_back(done);
    }
    return read;
  };

  // A race started while the title still reads.
  scripted::SetKeys([](int frame, char keys[256]) { keys[KEY_INPUT_SPACE] = frame == 2; });
  EXPECT_EQ(TitleScene(FreshRace()), SceneFunc(ResetScene));
  unsigned of = 0;
  const std::vector<unsigned> before = reading(lines(), &of);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(of, static_cast<unsigned>(kRuns));

  scripted::Reset();
  LoadEverything();
  scripted::SetRecordFilter([](int, const std::string& op) { return op == "DrawFormatString"; });
  int offeredAt = -1;  // the frame after the keys line first offered R
  scripted::SetKeys([&](int frame, char keys[256]) {
    if (offeredAt < 0) {
      const auto seen = lines();
      if (!seen.empty() && seen.back() == "R replay  G ghost  D daily") offeredAt = frame;
    }
    keys[KEY_INPUT_R] = frame == 2 || (offeredAt >= 0 && frame == offeredAt + 1);
  });
  const SceneFunc watch = TitleScene(FreshRace());
  EXPECT_EQ(watch, SceneFunc(WatchScene));

  // Frames said how far the reading was, each further on, then offered the best run.
  const auto seen = lines();
  const std::vector<unsigned> read = reading(seen, &of);
  EXPECT_EQ(of, kRuns - before.back());  // only what the first visit had not read
  EXPECT_GE(read.size(), 3u);  // R pressed on frame 2 was one of them, and did nothing
  EXPECT_LT(read.back(), of);
  EXPECT_EQ(seen.at(read.size()), "R replay  G ghost  D daily");
  const std::string index = Text(replay::kReplayIndex);
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), kRuns + 2);  // a line a run
  scripted::SetKeys({});
  EXPECT_EQ(watch(), SceneFunc(TitleScene));
  EXPECT_EQ(LastShownRaceTime(), TimeText(fastest));

  // An index that claims a better time than a file holds is not believed over the file.
  const std::size_t last = index.rfind('\n', index.size() - 2) + 1;
  const std::string lie = "1 0 " + index.substr(index.find(' ', index.find(' ', last) + 1) + 1);
  std::ofstream(replay::kReplayIndex, std::ios::binary) << index.substr(0, last) << lie;
  replay::ForgetStoredRuns();
  const auto runs = replay::LookAtStoredRuns(20261217);
  ASSERT_TRUE(runs.best);
  EXPECT_EQ(runs.best->time, fastest);
}

}  // namespace
