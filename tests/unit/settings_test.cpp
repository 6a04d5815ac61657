// The settings file's lines: what each line gives, what keeps its default and says so, and
// what a save leaves of a hand-edited file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/config_file.h"
#include "settings/settings.h"

namespace {

using settings::Document;
using settings::Key;

// Builds the four keys the tables use, looked up by name. The third field is the comment a save
// writes above a new line: "name" goes in under "# your name on the board", while "volume.music",
// whose comment is empty, gets no comment line. Only "volume.music" and "fullscreen" have
// non-empty defaults, so "board" and "name" fall back to "".
std::map<std::string, Key, std::less<>> TestKeys() {
  std::map<std::string, Key, std::less<>> keys;
  for (Key key : {Key{"board", "", "the board's address", settings::WebAddress()},
                  Key{"name", "", "your name on the board", settings::Text(16)},
                  Key{"volume.music", "80", "", settings::Integer(0, 100)},
                  Key{"fullscreen", "yes", "", settings::OneOf({"yes", "no"})}})
    keys.emplace(key.name, key);
  return keys;
}

// Each row parses one file. It names a setting TestKeys holds, because keys.at throws on any other
// name.
struct LineCase {
  const char* text;      // the whole file
  const char* name;      // the setting looked at
  const char* value;     // the value in force
  const char* problem;   // what stderr says of the file, "" for nothing
};

// A rejected value leaves the default in force, not an earlier valid line: 10 then 200 gives 80,
// not 10. The first '=' splits name from value, so "Zoë = the best" stays whole. An empty value
// fails the 0 to 100 integer but is accepted for "board". "name" takes 16 characters, so 17 digits
// fail.
TEST(SettingsFile, EachLineGivesItsValueOrKeepsTheDefaultAndSaysWhy) {
  const LineCase cases[] = {
      {"", "volume.music", "80", ""},
      {"volume.music = 35\n", "volume.music", "35", ""},
      {"  volume.music=35  \r\n", "volume.music", "35", ""},
      {"volume.music = 0\n", "volume.music", "0", ""},
      {"volume.music = 100\n", "volume.music", "100", ""},
      {"volume.music = 101\n", "volume.music", "80",
       "f:1: volume.music cannot be \"101\"; it stays \"80\""},
      {"volume.music = -1\n", "volume.music", "80",
       "f:1: volume.music cannot be \"-1\"; it stays \"80\""},
      {"volume.music = 5x\n", "volume.music", "80",
       "f:1: volume.music cannot be \"5x\"; it stays \"80\""},
      {"volume.music =\n", "volume.music", "80",
       "f:1: volume.music cannot be \"\"; it stays \"80\""},
      {"volume.music = 99999999999999999999\n", "volume.music", "80",
       "f:1: volume.music cannot be \"99999999999999999999\"; it stays \"80\""},
      {"# volume.music = 10\n; fullscreen = no\n\n", "volume.music", "80", ""},
      {"fullscreen = no\n", "fullscreen", "no", ""},
      {"fullscreen = No\n", "fullscreen", "yes", "f:1: fullscreen cannot be \"No\"; it stays \"yes\""},
      {"volume.musik = 10\n", "volume.music", "80",
       "f:1: no setting is called \"volume.musik\", passed by"},
      {"volume music 10\n", "volume.music", "80", "f:1: not a `name = value` line, passed by"},
      {"= 10\n", "volume.music", "80", "f:1: not a `name = value` line, passed by"},
      {"volume.music = 10\nvolume.music = 20\n", "volume.music", "20",
       "f:1: volume.music is given again further down; the later line counts"},
      {"volume.music = 10\nvolume.music = 200\n", "volume.music", "80",
       "f:1: volume.music is given again further down; the later line counts\n"
       "f:2: volume.music cannot be \"200\"; it stays \"80\""},
      {"board = http://127.0.0.1:8080\n", "board", "http://127.0.0.1:8080", ""},
      {"board = https://127.0.0.1:8443/board/\n", "board", "https://127.0.0.1:8443/board/", ""},
      {"board =\n", "board", "", ""},
      {"board = ftp://127.0.0.1\n", "board", "", "f:1: board cannot be \"ftp://127.0.0.1\"; it stays \"\""},
      {"board = http://\n", "board", "", "f:1: board cannot be \"http://\"; it stays \"\""},
      {"board = http://127.0.0.1 b\n", "board", "", "f:1: board cannot be \"http://127.0.0.1 b\"; it stays \"\""},
      {"name = ABC\n", "name", "ABC", ""},
      {"name = Zoë = the best\n", "name", "Zoë = the best", ""},
      {"name = 12345678901234567\n", "name", "",
       "f:1: name cannot be \"12345678901234567\"; it stays \"\""},
      {"name = \xff\xfe\n", "name", "", "f:1: name cannot be \"\xff\xfe\"; it stays \"\""},
      {"name = \xc0\xaf\n", "name", "", "f:1: name cannot be \"\xc0\xaf\"; it stays \"\""},
      {"name = a\x7f\n", "name", "", "f:1: name cannot be \"a\x7f\"; it stays \"\""},
      {"\xef\xbb\xbfname = A\n", "name", "A", ""},
  };
  const auto keys = TestKeys();
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Parses straight from text with no file read. The "f" passed to Problems below only prefixes
    // each report, ahead of its line number.
    const Document doc(c.text);
    EXPECT_EQ(doc.Value(keys.at(c.name)), c.value);
    std::string problems;
    // Joins reports with a newline between them and none after, as the two-line expectation in the
    // duplicate rows needs.
    for (const std::string& p : doc.Problems(keys, "f")) problems += (problems.empty() ? "" : "\n") + p;
    EXPECT_EQ(problems, c.problem);
  }
}

// A file's text before a save, the key and value put, and the exact text expected afterwards.
struct PutCase {
  const char* before;
  const char* name;
  const char* value;
  const char* after;
};

// Put rewrites one line only. Of two "name" lines the later becomes "name = C", and trailing
// spaces go. Other lines, even an unknown key or a non-setting line, stay as written. A key not
// yet in the file is added at the end, after a blank line when the file has text, and a last line
// without its newline gains one.
TEST(SettingsFile, ASaveRewritesOnlyItsOwnLineAndKeepsTheRestAsWritten) {
  const PutCase cases[] = {
      {"", "name", "ABC", "# your name on the board\nname = ABC\n"},
      {"# mine\nboard = http://127.0.0.1:8080\n", "name", "ABC",
       "# mine\nboard = http://127.0.0.1:8080\n\n# your name on the board\nname = ABC\n"},
      {"name = OLD   \n# keep me\nfoo = bar\nnot a line\n", "name", "NEW",
       "name = NEW\n# keep me\nfoo = bar\nnot a line\n"},
      {"name = A\r\nname = B\r\n", "name", "C", "name = A\nname = C\n"},
      {"board = http://127.0.0.1:8080", "volume.music", "5", "board = http://127.0.0.1:8080\n\nvolume.music = 5\n"},
  };
  const auto keys = TestKeys();
  for (const PutCase& c : cases) {
    SCOPED_TRACE(c.before);
    Document doc(c.before);
    doc.Put(keys.at(c.name), c.value);
    EXPECT_EQ(doc.Text(), c.after);
    // Reparsing the saved text must give the put value back, so the rewritten line is the one that
    // counts.
    EXPECT_EQ(Document(doc.Text()).Value(keys.at(c.name)), c.value);
  }
}

#ifndef _WIN32
#ifndef __EMSCRIPTEN__
// The file itself, in a configuration folder of the test's own.
class SettingsFolder : public ::testing::Test {
 protected:
  // Names the folder after the run's seed and the test so no two tests share files, and removes
  // any leftovers. It then saves XDG_CONFIG_HOME and points it into the folder.
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("zorvan-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old != nullptr) saved_ = old;
    setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
  }
  // Restores or clears the variable so later tests see the environment as before, then deletes the
  // folder.
  void TearDown() override {
    if (saved_) setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
  // Empty when XDG_CONFIG_HOME was unset, so TearDown unsets it rather than setting it to "".
  std::optional<std::string> saved_;
};

// Declares the key before Load, with no file yet, so the default 80 is in force. The file lives at
// zorvan/settings.ini under XDG_CONFIG_HOME.
TEST_F(SettingsFolder, SetWritesTheWholeFileInTheConfigurationFolderAndLoadReadsItBack) {
  settings::Declare({"volume.music", "80", "the music's volume, 0 to 100", settings::Integer(0, 100)});
  settings::Load();
  EXPECT_EQ(settings::GetInteger("volume.music"), 80);
  EXPECT_EQ(settings::Where(), (folder_ / "config/zorvan/settings.ini").string());

  std::string why;
  ASSERT_TRUE(settings::Set("volume.music", "35", &why)) << why;
  // A rejected value is neither kept nor written: the file below still holds 35.
  EXPECT_FALSE(settings::Set("volume.music", "350", &why));
  std::ifstream in(settings::Where());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "# the music's volume, 0 to 100\nvolume.music = 35\n");
  // Only the file is left in the folder: no temporary beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_ / "config/zorvan")) ++files;
  EXPECT_EQ(files, 1);

  // Appends a second line; on reload the later one counts, as in the parsing table.
  std::ofstream(settings::Where(), std::ios::app) << "volume.music = 12\n";
  settings::Load();
  EXPECT_EQ(settings::GetInteger("volume.music"), 12);
}

// A plain file named config sits where the folder must go, so the save cannot create it. Set
// reports why, yet 40 stays in force for this run.
TEST_F(SettingsFolder, AFolderThatCannotBeMadeFailsTheSaveWithAReasonAndKeepsTheValue) {
  std::filesystem::create_directories(folder_);
  std::ofstream(folder_ / "config") << "a file where the folder should be";
  settings::Declare({"volume.music", "80", "", settings::Integer(0, 100)});
  settings::Load();
  std::string why;
  EXPECT_FALSE(settings::Set("volume.music", "40", &why));
  EXPECT_NE(why.find("cannot be made"), std::string::npos) << why;
  EXPECT_EQ(settings::GetInteger("volume.music"), 40);
}
#endif
#endif

}  // namespace
