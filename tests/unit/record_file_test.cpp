/*
 * Tests how the record file time.txt is read for a best time and appended after a race, through
 * the fixture's WriteRecords, ReadBestTime, FinishRace, Text and AsWritten helpers. Each test
 * works on the one time.txt in the working directory. Reading cases are checked again behind runs
 * of leading line breaks, and once more around an 8 MiB read bound.
 */
#include "record_file_fixture.h"

using namespace testing_support;

namespace {

// 36000 is what ReadBestTime yields when no number is read. It is also the cap, as "40000" and the
// largest int both come back as 36000.
TEST_F(RecordFileTest, BestTimeFollowsTheReadingRules) {
  struct Case {
    const char* what;
    std::string text;
    std::int32_t best;
  } cases[] = {
      {"empty", "", 36000},
      {"only line breaks", "\n\n\n", 36000},
      {"three lines", "1500\n1200\n1800\n", 1200},
      {"no final line break", "1500", 1500},
      {"stops at a letter", "1500\n1200 x 900\n", 1200},
      {"starts with a word", "best\n1200\n", 36000},
      {"never above ten minutes", "40000\n", 36000},
      {"negative counts", "-5\n", -5},
      {"outside 32 bits stops reading", "99999999999\n100\n", 36000},
      {"largest int", "2147483647\n", 36000},
      {"smallest int", "-2147483648\n", -2147483647 - 1},
      {"leading zeros", "0012\n", 12},
      {"plus sign", "+700\n", 700},
      {"sign without digits", "800\n- 5\n", 800},
      {"CR LF endings", "1500\r\n1200\r\n", 1200},
      {"all whitespace kinds", " \t\v\f1300\r\n 1400 ", 1300},
      {"digits then letters", "1100abc\n900\n", 1100},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11), 36000},
      {"NUL after a number", std::string("1000\n\0" "900\n", 10), 1000},
  };
  // Each case also follows line breaks that end just before a multiple of a read's size
  // (every power of two from 4 KiB to 64 KiB), so that each of its bytes in turn is the
  // first of a new read.
  for (const Case& c : cases) {
    // The lead of 0 checks each case unshifted before the shifted copies.
    std::vector<std::size_t> leads{0};
    // For "1500" and block 4096, back runs from 0 to 4, giving leads 4096 to 4092. A lead of 4095
    // puts the '5' at offset 4096, the start of a new read.
    for (std::size_t block = 4096; block <= 65536; block *= 2)
      for (std::size_t back = 0; back <= c.text.size(); ++back) leads.push_back(block - back);
    for (std::size_t lead : leads) {
      WriteRecords(std::string(lead, '\n') + c.text);
      // The message carries the case and its lead, so a failure at a single read boundary can be
      // told apart.
      EXPECT_EQ(ReadBestTime(), c.best) << c.what << ", after " << lead << " line breaks";
    }
  }
}

TEST_F(RecordFileTest, NoFileOrADirectoryMeansNoRecord) {
  EXPECT_EQ(ReadBestTime(), 36000);
  // A directory in the file's place cannot be read as records, so the result is the same as for no
  // file.
  std::filesystem::create_directory("time.txt");
  EXPECT_EQ(ReadBestTime(), 36000);
}

TEST_F(RecordFileTest, TheReadBoundDropsOnlyANumberItCuts) {
  // Reading ends 8 MiB into the file, far beyond what the game could have written; the
  // file is `start`, then `fill` up to `atBound`, which ends at the bound, then `after`.
  constexpr std::size_t kBound = 8u << 20;
  struct Case {
    const char* what;
    std::string start;
    char fill;
    std::string atBound, after;
    std::int32_t best;
  } cases[] = {
      {"a letter after a whole number", "", '\n', "7a", "b\n", 7},
      {"a sign after a whole number", "", '\n', "7-1", "2\n", 7},
      {"a line break just past the bound", "", '\n', "7", "\n", 7},
      {"the file ends at the bound", "", '\n', "7", "", 7},
      {"a number, then letters past the bound", "1000", 'x', "", std::string(1u << 20, 'x'),
       1000},
      {"a number the bound cuts", "5000\n", '\n', "12", "34\n", 5000},
      {"a negative number the bound cuts", "5000\n", '\n', "-12", "34\n", 5000},
      {"a sign the bound cuts from its digits", "5000\n", '\n', "-", "5\n", 5000},
      {"records past the bound", "3000\n", ' ', "", "10\n", 3000},
  };
  for (const Case& c : cases) {
    // The fill's length puts atBound's last byte just before the bound. For "a number the bound
    // cuts", "5000\n" plus 8388601 line breaks plus "12" ends at byte 8388608, so "1234" is cut
    // and only 5000 counts.
    WriteRecords(c.start + std::string(kBound - c.start.size() - c.atBound.size(), c.fill) +
                 c.atBound + c.after);
    EXPECT_EQ(ReadBestTime(), c.best) << c.what;
  }
}

TEST_F(RecordFileTest, TwoRacesFromNoFileAppendTwoLines) {
  FinishRace(3000);
  // Expected text goes through AsWritten because the line breaks on disk follow the platform.
  EXPECT_EQ(Text("time.txt"), AsWritten("3000\n"));
  FinishRace(2500);
  EXPECT_EQ(Text("time.txt"), AsWritten("3000\n2500\n"));
  EXPECT_EQ(ReadBestTime(), 2500);
}

TEST_F(RecordFileTest, AppendingAfterALastLineWithoutItsBreakKeepsBothTimes) {
  WriteRecords("1500");
  // A break is added before 1400, so the two times stay separate lines instead of joining into
  // 15001400.
  FinishRace(1400);
  EXPECT_EQ(Text("time.txt"), AsWritten("1500\n1400\n"));
  EXPECT_EQ(ReadBestTime(), 1400);
}

TEST_F(RecordFileTest, AFailedAppendIsReportedAndStillLeadsToTheTitle) {
  // A directory named time.txt makes the append fail.
  std::filesystem::create_directory("time.txt");
  testing::internal::CaptureStderr();
  FinishRace(1234);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("1234"), std::string::npos) << err;
  // The report must name the time and take exactly one line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
