// The record file on Windows: files the system refuses to write, and the calls the append
// relies on when a write falls short.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "record_file_fixture.h"
#include "platform/system.h"

using namespace testing_support;

namespace {

TEST_F(RecordFileTest, AFileThatMayNotBeWrittenKeepsItsTimesAndTheGameSaysSo) {
  struct Case {
    const char* what;
    bool readOnly;       // the file's read-only attribute
    bool heldByAnother;  // another program holds it open, letting others only read
  } cases[] = {
      {"read-only", true, false},
      {"held open by another program that lets others only read", false, true},
  };
  for (const Case& c : cases) {
    WriteRecords("3000\r\n");
    namespace fs = std::filesystem;
    if (c.readOnly) fs::permissions("time.txt", fs::perms::owner_write, fs::perm_options::remove);
    int other = -1;
    if (c.heldByAnother) {
      ASSERT_EQ(_wsopen_s(&other, L"time.txt", _O_RDONLY | _O_BINARY, _SH_DENYWR, _S_IREAD), 0);
    }
    testing::internal::CaptureStderr();
    FinishRace(4321);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadBestTime(), 3000) << c.what;
    if (other >= 0) _close(other);
    fs::permissions("time.txt", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(Text("time.txt"), "3000\r\n") << c.what;
    EXPECT_NE(err.find("zorvan: the race time 4321 was not stored in time.txt: "),
              std::string::npos) << c.what << ": " << err;
  }
}

// The append cuts a short write back with these: Append counts the caller's bytes, though
// each line break takes two on the disk, and Truncate restores the file's length.
TEST_F(RecordFileTest, AppendCountsTheCallersBytesAndTruncateRestoresTheFile) {
  WriteRecords("3000\r\n");
  const record_io::File file = record_io::OpenForAppending("time.txt");
  ASSERT_NE(file, record_io::kNoFile) << record_io::LastFailure();
  EXPECT_EQ(record_io::Length(file), 6);
  EXPECT_EQ(record_io::Append(file, "\n4321\n", 6), 6u);
  EXPECT_EQ(record_io::Length(file), 6 + 8);
  EXPECT_TRUE(record_io::Truncate(file, 6));
  EXPECT_TRUE(record_io::Sync(file));
  record_io::Close(file);
  EXPECT_EQ(Text("time.txt"), "3000\r\n");
}

// The name reaches the system as UTF-16, not through the ANSI code page.
TEST_F(RecordFileTest, NamesAreUtf8) {
  const record_io::File file = record_io::OpenForAppending("記録.txt");
  ASSERT_NE(file, record_io::kNoFile) << record_io::LastFailure();
  record_io::Close(file);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(u8"記録.txt")));
}

}  // namespace
