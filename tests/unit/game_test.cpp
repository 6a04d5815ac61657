#include "harness.h"
#include "shell/entry.h"
#include "records/record_file.h"

using namespace testing_support;

namespace {

class GameChainTest : public GameTest {};

// From start-up: the title, a race finished and left with SPACE, the title again with the
// new record, then the window closed on the title.
TEST_F(GameChainTest, ARaceFromTitleToRecordAndBackThenCloseOnTheTitle) {
  scripted::SetRecordFilter([](int, const std::string& op) {
    return op == "PlayMusic" || op == "DrawFormatString" || op == "DxLib_End";
  });
  scripted::SetSoundFrames("Zorvan音楽/bike1.ogg", 400);
  // SPACE up on the first title frames, then tapped every other frame: it starts the race,
  // spends every boost collected and leaves the race once that is allowed.
  int secondTitleFrame = -1;
  scripted::SetKeys([&](int frame, char keys[256]) {
    if (scripted::CallsOf("PlayMusic").size() >= 2) {
      if (secondTitleFrame < 0) secondTitleFrame = frame;
      if (frame >= secondTitleFrame + 3) scripted::CloseWindow();
      return;
    }
    keys[KEY_INPUT_SPACE] = frame >= 4 && frame % 2 == 0;
  });

  EXPECT_EQ(RunGame(), 0);
  EXPECT_EQ(scripted::CallsOf("DxLib_End").size(), 1u);
  ASSERT_TRUE(std::filesystem::exists("time.txt"));
  const std::string record = Text("time.txt");
  ASSERT_EQ(std::count(record.begin(), record.end(), '\n'), 1) << record;
  const int frames = std::stoi(record);
  EXPECT_GT(frames, 3000);

  char expected[64];
  std::snprintf(expected, sizeof expected, "30 380 16711680 High Time %02d:%02d:%02d",
                frames / 3600, (frames / 60) % 60, frames % 60);
  EXPECT_EQ(scripted::CallsOf("DrawFormatString").back().args, expected);
  EXPECT_EQ(scripted::CallsOf("DrawFormatString", 0).back().args,
            "30 380 16711680 High Time 10:00:00");
}

}  // namespace
