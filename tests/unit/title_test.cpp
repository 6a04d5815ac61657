#include "harness.h"
#include "replay/run.h"
#include "replay/store.h"

using namespace testing_support;

namespace {

class TitleTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    LoadScene();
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
  EXPECT_EQ(TitleScene(), SceneFunc(ResetScene));
  EXPECT_EQ(scripted::Frames(), 7);  // the accepting frame is not presented
  EXPECT_EQ(scripted::CallsOf("PlayMusic").at(0).args, "Zorvan音楽/title.mp3 3");
  EXPECT_EQ(scripted::Calls().back().op, "StopMusic");
}

TEST_F(TitleTest, LoadingBlocksTheStartUntilTheLastLoadIsIn) {
  scripted::SetLoadFrames(6);
  scripted::SetKeys([](int frame, char keys[256]) {
    keys[KEY_INPUT_SPACE] = frame >= 2;  // up at first, then held through the loading
  });
  EXPECT_EQ(TitleScene(), SceneFunc(ResetScene));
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
    EXPECT_EQ(TitleScene(), SceneFunc(ResetScene)) << "closing still leads on to the race";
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
  const SceneFunc watch = TitleScene();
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
  EXPECT_EQ(raceFrames, run->time);
  EXPECT_EQ(scripted::CallsOf("DrawModiGraph").size(), run->frames);
}

}  // namespace
