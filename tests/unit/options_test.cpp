// The options screen: keys and pad buttons bound, swapped and refused; the race reading the
// bound keys as its own three; the screen opened from the title and left without a trace.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "options/bindings.h"
#include "options/options.h"
#include "options/settings_keys.h"
#include "platform/keys.h"
#include "replay/replay.h"
#include "replay/run.h"
#include "settings/settings.h"
#include "shell/entry.h"
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <grp.h>
#include <sys/stat.h>

#include "child_process.h"
#endif

using namespace testing_support;
using options::Action;

namespace {

class OptionsTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Defaults();
  }
  void TearDown() override {
    Defaults();
    // On Windows the file is the one beside the test's executable.
    std::error_code ignored;
    std::filesystem::remove(settings::Where(), ignored);
    GameTest::TearDown();
  }
  static void Defaults() {
    options::ResetBindings();
    options::SetMusicVolume(options::kMaxVolume);
    options::SetEffectsVolume(options::kMaxVolume);
    options::SetStartFullScreen(true);
  }
};

// The keys and buttons of all three actions, e.g. "A D SPACE / dpleft dpright a".
std::string Bound() {
  std::string keys, pads;
  for (int a = 0; a < options::kActions; ++a) {
    keys += std::string(a ? " " : "") + std::string(KeyName(options::BoundKey(Action(a))));
    pads += std::string(a ? " " : "") + std::string(options::PadName(options::BoundPad(Action(a))));
  }
  return keys + " / " + pads;
}

TEST_F(OptionsTest, ABoundKeySwapsWithTheActionThatHadItAndSomeKeysAreNeverBound) {
  struct Step {
    Action action;
    int key;  // a key code, or a pad input when `pad`
    bool pad;
    bool taken;
    const char* after;
  } steps[] = {
      {options::kSteerLeft, KEY_INPUT_A, false, true, "A RIGHT SPACE / dpleft dpright a"},
      {options::kSteerRight, KEY_INPUT_D, false, true, "A D SPACE / dpleft dpright a"},
      {options::kBoost, KEY_INPUT_A, false, true, "SPACE D A / dpleft dpright a"},  // swapped
      {options::kBoost, KEY_INPUT_A, false, true, "SPACE D A / dpleft dpright a"},  // its own
      {options::kSteerLeft, KEY_INPUT_ESCAPE, false, false, "SPACE D A / dpleft dpright a"},
      {options::kSteerLeft, KEY_INPUT_RETURN, false, false, "SPACE D A / dpleft dpright a"},
      {options::kSteerLeft, KEY_INPUT_NUMPADENTER, false, false, "SPACE D A / dpleft dpright a"},
      {options::kSteerLeft, KEY_INPUT_LALT, false, false, "SPACE D A / dpleft dpright a"},
      {options::kSteerLeft, KEY_INPUT_RALT, false, false, "SPACE D A / dpleft dpright a"},
      {options::kSteerLeft, 0, false, false, "SPACE D A / dpleft dpright a"},
      {options::kSteerLeft, 255, false, false, "SPACE D A / dpleft dpright a"},
      {options::kBoost, PAD_EAST, true, true, "SPACE D A / dpleft dpright b"},
      {options::kSteerLeft, PAD_EAST, true, true, "SPACE D A / b dpright dpleft"},
      {options::kSteerLeft, PAD_START, true, false, "SPACE D A / b dpright dpleft"},
      {options::kSteerLeft, PAD_GUIDE, true, false, "SPACE D A / b dpright dpleft"},
      {options::kSteerLeft, PAD_BACK, true, false, "SPACE D A / b dpright dpleft"},
      {options::kSteerLeft, PAD_STICK_LEFT, true, false, "SPACE D A / b dpright dpleft"},
      {options::kSteerLeft, PAD_INPUTS, true, false, "SPACE D A / b dpright dpleft"},
      {options::kSteerLeft, -1, true, false, "SPACE D A / b dpright dpleft"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.action) + " " + std::to_string(s.key));
    EXPECT_EQ(s.pad ? options::BindPad(s.action, s.key) : options::BindKey(s.action, s.key), s.taken);
    EXPECT_EQ(Bound(), s.after);
  }
}

TEST_F(OptionsTest, EveryKeyAndPadInputHasOneNameThatReadsBack) {
  std::map<std::string, int> seen;
  for (int code = 1; code < 256; ++code) {
    const std::string name(KeyName(code));
    if (name.empty()) continue;
    EXPECT_TRUE(seen.emplace(name, code).second) << name;
    EXPECT_EQ(KeyByName(name), code) << name;
  }
  EXPECT_EQ(KeyByName("left"), 0);  // names are written as settings.ini has them
  EXPECT_EQ(KeyByName(""), 0);
  for (int i = 0; i < PAD_INPUTS; ++i) {
    EXPECT_EQ(options::PadByName(options::PadName(i)), i);
    EXPECT_FALSE(options::PadLabel(i).empty());
  }
  EXPECT_EQ(options::PadByName("A"), -1);
}

TEST_F(OptionsTest, TheRaceReadsTheBoundKeysAndButtonsAsLeftRightAndSpace) {
  options::BindKey(options::kSteerLeft, KEY_INPUT_A);
  options::BindKey(options::kSteerRight, KEY_INPUT_D);
  options::BindKey(options::kBoost, KEY_INPUT_W);
  options::BindPad(options::kBoost, PAD_EAST);
  struct Case {
    std::vector<int> keys;
    std::vector<int> pads;
    const char* race;  // what the race reads: L, R and S, or -
  } cases[] = {
      {{}, {}, "-"},
      {{KEY_INPUT_A}, {}, "L"},
      {{KEY_INPUT_D, KEY_INPUT_W}, {}, "RS"},
      {{KEY_INPUT_LEFT, KEY_INPUT_RIGHT, KEY_INPUT_SPACE}, {}, "-"},  // the defaults no longer
      {{KEY_INPUT_G, KEY_INPUT_R, KEY_INPUT_ESCAPE}, {}, "-"},
      {{}, {PAD_DPAD_LEFT}, "L"},
      {{}, {PAD_STICK_RIGHT}, "R"},
      {{}, {PAD_EAST}, "S"},
      {{}, {PAD_SOUTH}, "-"},  // no longer boost
      {{}, {PAD_START}, "S"},  // always the pad's SPACE
      {{KEY_INPUT_A}, {PAD_DPAD_RIGHT, PAD_EAST}, "LRS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.race);
    scripted::SetKeys([&](int, char keys[256]) {
      for (int k : c.keys) keys[k] = 1;
    });
    scripted::SetPads([&](int, char inputs[]) {
      for (int i : c.pads) inputs[i] = 1;
    });
    const std::uint8_t keys = options::ReadRaceKeys();
    std::string read;
    if (keys & kLeft) read += 'L';
    if (keys & kRight) read += 'R';
    if (keys & kSpace) read += 'S';
    EXPECT_EQ(read.empty() ? "-" : read, c.race);
    EXPECT_EQ(keys & ~(kLeft | kRight | kSpace), 0);  // nothing else reaches the race
  }
}

// Keys pressed for one frame each at the given frames.
scripted::KeyScript Presses(std::vector<std::pair<int, int>> presses) {
  return [presses](int frame, char keys[256]) {
    for (const auto& [at, key] : presses)
      if (frame == at) keys[key] = 1;
  };
}

// The strings drawn in one frame, joined.
std::string Drawn(int frame) {
  std::string text;
  for (const auto& c : scripted::CallsOf("DrawString", frame)) text += c.args + "\n";
  return text;
}

TEST_F(OptionsTest, EscOnTheTitleOpensOptionsWhereKeysAreRedefinedAndEscLeaves) {
  LoadEverything();
  scripted::CloseAtFrame(200);
  // ESC held on arrival does nothing; ESC again opens Options at frame 4.
  scripted::SetKeys(Presses({{0, KEY_INPUT_ESCAPE}, {4, KEY_INPUT_ESCAPE},
                             {6, KEY_INPUT_SPACE},                       // steer left: the prompt
                             {8, KEY_INPUT_LALT}, {9, KEY_INPUT_RETURN},  // never bound
                             {10, KEY_INPUT_RIGHT},                      // steer right's: swapped
                             {12, KEY_INPUT_DOWN}, {14, KEY_INPUT_SPACE},
                             {16, KEY_INPUT_ESCAPE},                     // cancels the prompt
                             {18, KEY_INPUT_DOWN}, {20, KEY_INPUT_DOWN}, {22, KEY_INPUT_DOWN},
                             {24, KEY_INPUT_DOWN}, {26, KEY_INPUT_DOWN},  // music volume
                             {28, KEY_INPUT_LEFT}, {30, KEY_INPUT_LEFT}, {32, KEY_INPUT_DOWN},
                             {34, KEY_INPUT_LEFT}, {36, KEY_INPUT_DOWN}, {38, KEY_INPUT_SPACE},
                             {40, KEY_INPUT_ESCAPE}}));
  EXPECT_EQ(TitleScene(FreshRace()), SceneFunc(ResetScene));  // closed at frame 200
  EXPECT_EQ(Drawn(3).find("OPTIONS"), std::string::npos);
  EXPECT_NE(Drawn(4).find("OPTIONS"), std::string::npos);
  EXPECT_NE(Drawn(6).find("press the new key for steer left"), std::string::npos);
  EXPECT_NE(Drawn(9).find("press the new key for steer left"), std::string::npos);
  EXPECT_EQ(Drawn(10).find("press the new key"), std::string::npos);
  EXPECT_NE(Drawn(14).find("press the new key for steer right"), std::string::npos);
  EXPECT_EQ(Drawn(16).find("press the new key"), std::string::npos);
  EXPECT_EQ(Bound(), "RIGHT LEFT SPACE / dpleft dpright a");
  // Music went 10, 9, 8; effects 9; full screen at start turned off.
  EXPECT_EQ(options::MusicVolume(), 8);
  EXPECT_EQ(options::EffectsVolume(), 9);
  EXPECT_FALSE(options::StartFullScreen());
  EXPECT_EQ(scripted::CallsOf("SetVolumeMusic").back().args, "204");
  // Left at frame 40, shown once more while ESC is let go, then the title again; its music
  // played once throughout.
  EXPECT_NE(Drawn(41).find("OPTIONS"), std::string::npos);
  EXPECT_EQ(Drawn(42).find("OPTIONS"), std::string::npos);
  EXPECT_EQ(scripted::CallsOf("PlayMusic").size(), 1u);
  EXPECT_EQ(scripted::CallsOf("StopMusic").size(), 1u);
}

TEST_F(OptionsTest, TheBackRowLeavesOnlyOnceSpaceIsLetGoSoTheTitleDoesNotStartARace) {
  LoadEverything();
  scripted::CloseAtFrame(300);
  // Up from the top row is "back"; SPACE held there for 30 frames.
  scripted::SetKeys([](int frame, char keys[256]) {
    keys[KEY_INPUT_ESCAPE] = frame == 2;
    keys[KEY_INPUT_UP] = frame == 4;
    keys[KEY_INPUT_SPACE] = frame >= 6 && frame < 36;
  });
  EXPECT_EQ(TitleScene(FreshRace()), SceneFunc(ResetScene));
  EXPECT_NE(Drawn(36).find("OPTIONS"), std::string::npos);
  EXPECT_EQ(Drawn(37).find("OPTIONS"), std::string::npos);
  EXPECT_EQ(scripted::Frames(), 300);  // closed, not started
}

TEST_F(OptionsTest, APadButtonIsBoundFromThePromptAndBackCancelsIt) {
  LoadEverything();
  scripted::CloseAtFrame(60);
  scripted::SetKeys(Presses({{2, KEY_INPUT_ESCAPE}}));
  scripted::SetPads([](int frame, char pads[]) {
    pads[PAD_DPAD_DOWN] = frame >= 4 && frame <= 12 && frame % 2 == 0;  // to pad boost
    pads[PAD_SOUTH] = frame == 14 || frame == 24;  // the pick, as SPACE
    pads[PAD_START] = frame == 16;                 // never bound
    pads[PAD_WEST] = frame == 18;                  // bound to boost
    pads[PAD_DPAD_UP] = frame == 20 || frame == 22;
    pads[PAD_BACK] = frame == 26;                  // cancels
  });
  EXPECT_EQ(TitleScene(FreshRace()), SceneFunc(ResetScene));
  EXPECT_NE(Drawn(14).find("press the new button for boost"), std::string::npos);
  EXPECT_NE(Drawn(17).find("press the new button for boost"), std::string::npos);
  EXPECT_EQ(Drawn(18).find("press the new button"), std::string::npos);
  EXPECT_NE(Drawn(25).find("press the new button for steer left"), std::string::npos);
  EXPECT_EQ(Drawn(26).find("press the new button"), std::string::npos);
  EXPECT_EQ(Bound(), "LEFT RIGHT SPACE / dpleft dpright x");
}

// A whole race from the title on keys of the player's own: its replay holds LEFT, RIGHT and
// SPACE and re-runs to the same time, so the arrows held all along never steered.
TEST_F(OptionsTest, ARaceOnRemappedKeysKeepsAReplayOfTheRacesOwnKeys) {
  std::size_t visit = 0;
  scripted::SetRecordFilter([&](int, const std::string& op) {
    if (op == "PlayMusic") ++visit;
    return op == "PlayMusic";
  });
  scripted::SetSoundFrames("Zorvan音楽/bike1.ogg", 400);
  const auto steps = Presses({{2, KEY_INPUT_ESCAPE}, {4, KEY_INPUT_SPACE}, {6, KEY_INPUT_A},
                              {8, KEY_INPUT_DOWN}, {10, KEY_INPUT_SPACE}, {12, KEY_INPUT_D},
                              {14, KEY_INPUT_DOWN}, {16, KEY_INPUT_SPACE}, {18, KEY_INPUT_W},
                              {20, KEY_INPUT_ESCAPE}});
  constexpr int kFirstRaceFrame = 30;  // SPACE, held from here on, starts it
  const auto raceKeys = [](int frame, char keys[256]) {
    keys[KEY_INPUT_W] = frame % 45 == 0;
    keys[KEY_INPUT_A] = frame % 300 < 80;
    keys[KEY_INPUT_D] = frame % 500 > 420;
    keys[KEY_INPUT_LEFT] = 1;
    keys[KEY_INPUT_RIGHT] = frame % 3 == 0;
    keys[KEY_INPUT_SPACE] = 1;
  };
  scripted::SetKeys([&](int frame, char keys[256]) {
    if (visit >= 2) scripted::CloseWindow();
    if (frame < kFirstRaceFrame) return steps(frame, keys);
    raceKeys(frame, keys);
  });
  EXPECT_EQ(RunGame(), 0);
  EXPECT_EQ(Bound(), "A D W / dpleft dpright a");

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator("replays"))
    files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  options::ResetBindings();  // verified with the default keys
  const replay::Verdict v = replay::Verify(Text(files[0].string().c_str()));
  ASSERT_EQ(v.outcome, replay::Outcome::kAgrees) << v.why;
  EXPECT_EQ(v.replayedTime, std::stoi(Text("time.txt")));
  // Frame by frame, the file holds what A, D and W did; the race's first frame reads the keys
  // of the title frame that started it.
  std::uint32_t frame = kFirstRaceFrame;
  std::uint32_t differing = 0;
  for (const auto& run : v.replay->runs) {
    for (std::uint32_t i = 0; i < run.frames; ++i, ++frame) {
      char keys[256] = {};
      raceKeys(static_cast<int>(frame), keys);
      const std::uint8_t pressed = (keys[KEY_INPUT_A] ? replay::kLeft : 0) |
                                   (keys[KEY_INPUT_D] ? replay::kRight : 0) |
                                   (keys[KEY_INPUT_W] ? replay::kSpace : 0);
      differing += pressed != run.keys;
    }
  }
  EXPECT_EQ(differing, 0u);
}

// The file is beside the executable on Windows, where the tests under Wine may not write, and
// in a page's local storage in a browser, which node has not.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
// settings.ini as the game starts with it, then as the options screen leaves it.
void StartWith(const std::string& text) {
  const std::filesystem::path file = settings::Where();
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  options::DeclareSettings();
  settings::Load();
  options::LoadSettings();
}

std::string Choices() {
  return Bound() + " / " + std::to_string(options::MusicVolume()) + " " +
         std::to_string(options::EffectsVolume()) + " " +
         (options::StartFullScreen() ? "full screen" : "window");
}

TEST_F(OptionsTest, EachLineOfTheSettingsFileGivesItsChoiceOrKeepsTheDefaultAndSaysSo) {
  const char* defaults = "LEFT RIGHT SPACE / dpleft dpright a / 10 10 full screen";
  struct Case {
    const char* text;
    const char* choices;
    const char* said;  // the line on stderr, "" for none
  } cases[] = {
      {"", defaults, ""},
      {"key.left = A\nkey.right = D\nkey.boost = W\npad.boost = b\nvolume.music = 7\n"
       "volume.effects = 0\nfullscreen = no\n",
       "A D W / dpleft dpright b / 7 0 window", ""},
      {"pad.left = leftshoulder\npad.right = dpleft\n",
       "LEFT RIGHT SPACE / leftshoulder dpleft a / 10 10 full screen", ""},
      {"key.left = ESC\n", defaults, "key.left cannot be \"ESC\"; it stays \"LEFT\""},
      {"key.boost = ENTER\n", defaults, "key.boost cannot be \"ENTER\""},
      {"key.left = a\n", defaults, "key.left cannot be \"a\""},
      {"key.right = NOSUCHKEY\n", defaults, "key.right cannot be \"NOSUCHKEY\""},
      {"pad.boost = start\n", defaults, "pad.boost cannot be \"start\""},
      {"pad.left = stickleft\n", defaults, "pad.left cannot be \"stickleft\""},
      {"volume.music = 11\n", defaults, "volume.music cannot be \"11\"; it stays \"10\""},
      {"volume.effects = -1\n", defaults, "volume.effects cannot be \"-1\""},
      {"volume.music = loud\n", defaults, "volume.music cannot be \"loud\""},
      {"fullscreen = maybe\n", defaults, "fullscreen cannot be \"maybe\""},
      {"key.jump = A\n", defaults, "no setting is called \"key.jump\", passed by"},
      // One key named twice: the later line's action has it, the other takes its key.
      {"key.left = Q\nkey.right = Q\n", "RIGHT Q SPACE / dpleft dpright a / 10 10 full screen",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Defaults();
    scripted::Reset();
    testing::internal::CaptureStderr();
    StartWith(c.text);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Choices(), c.choices);
    if (*c.said == '\0')
      EXPECT_EQ(said, "");
    else
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 1);
    // Only a window asked for is asked of the platform, before it opens.
    EXPECT_EQ(scripted::CallsOf("ChangeWindowMode").size(), options::StartFullScreen() ? 0u : 1u);
  }
}

TEST_F(OptionsTest, WhatTheScreenSetIsWrittenAsLinesAndReadBackAtTheNextStart) {
  StartWith("# my own note\nvolume.music = 3\n");
  options::BindKey(options::kSteerLeft, KEY_INPUT_A);
  options::BindPad(options::kBoost, PAD_EAST);
  options::SetMusicVolume(7);
  options::SetStartFullScreen(false);
  testing::internal::CaptureStderr();
  options::KeepSettings();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::string text = Text(settings::Where().c_str());
  for (const char* line : {"# my own note\n", "key.left = A\n", "pad.boost = b\n",
                           "volume.music = 7\n", "fullscreen = no\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  EXPECT_EQ(text.find("key.right"), std::string::npos);  // unchanged names add no line

  Defaults();
  options::DeclareSettings();
  settings::Load();
  options::LoadSettings();
  EXPECT_EQ(Choices(), "A RIGHT SPACE / dpleft dpright b / 7 10 window");
}

TEST_F(OptionsTest, AFolderThatRefusesTheFileKeepsTheChoicesForTheRunAndSaysSoOnce) {
  StartWith("");
  const std::filesystem::path folder = std::filesystem::path(settings::Where()).parent_path();
  // Mode bits do not refuse root: there the child takes the identity of nobody.
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  }
  const std::string said = InChild([] {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      return 1;
    options::BindKey(options::kSteerLeft, KEY_INPUT_A);
    options::SetMusicVolume(4);
    options::KeepSettings();
    return Choices() == "A RIGHT SPACE / dpleft dpright a / 4 10 full screen" ? 0 : 2;
  });
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("could not be kept in " + settings::Where()), std::string::npos) << said;
  EXPECT_EQ(Text(settings::Where().c_str()), "");  // the file as it was
}
#endif

}  // namespace
