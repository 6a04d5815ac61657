// The record file on POSIX systems: a FIFO of its name, and a full disk and permission bits,
// each shown in a child process whose limits and identity do not outlast it.
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "child_process.h"
#include "record_file_fixture.h"

using namespace testing_support;

namespace {

TEST_F(RecordFileTest, AFifoMeansNoRecordAndNoWait) {
  ASSERT_EQ(mkfifo("time.txt", 0644), 0);
  EXPECT_EQ(ReadBestTime(), 36000);  // must not wait for a writer
}

TEST_F(RecordFileTest, AFullDiskKeepsARecordWholeOrNotAtAll) {
  // A file size limit stops a write short with EFBIG, as a full disk does with ENOSPC.
  struct Case {
    const char* what;
    std::string before;
    std::string record;  // the bytes the race time of 4321 adds
  } cases[] = {
      {"after a whole line", "3000\n2500\n", "4321\n"},
      {"after a last line without its break", "3000\n2500", "\n4321\n"},
  };
  for (const Case& c : cases) {
    for (std::size_t room = 0; room <= c.record.size() + 1; ++room) {
      WriteRecords(c.before);
      const std::string err = InChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{c.before.size() + room, c.before.size() + room};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        return RecordScene(Finished(4321)) == SceneFunc(TitleScene) ? 0 : 1;
      });
      const bool fits = room >= c.record.size();
      EXPECT_EQ(Text("time.txt"), fits ? c.before + c.record : c.before)
          << c.what << ", room for " << room << " bytes";
      EXPECT_EQ(err, fits ? "" : "zorvan: the race time 4321 was not stored in time.txt: " +
                                     std::string(std::strerror(EFBIG)) + "\n")
          << c.what << ", room for " << room << " bytes";
    }
  }
}

TEST_F(RecordFileTest, TheFileIsOpenedAsFarAsItsModeAllows) {
  // Mode bits do not refuse root, so there the child takes the identity of nobody, which
  // owns the folder and the file.
  const bool root = geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  if (root) {
    ASSERT_EQ(chown(dir_.c_str(), kNobody, kNobody), 0);
  }
  struct Case {
    const char* what;
    const char* before;
    mode_t mode;
    const char* after;
  } cases[] = {
      {"write-only", "3000\n", 0200, "3000\n4321\n"},
      {"write-only, its last line's break cannot be checked", "3000", 0200, "30004321\n"},
      {"read-write mends a missing break", "3000", 0600, "3000\n4321\n"},
      {"read-only keeps the file", "3000\n", 0400, "3000\n"},
  };
  for (const Case& c : cases) {
    WriteRecords(c.before);
    if (root) {
      ASSERT_EQ(chown("time.txt", kNobody, kNobody), 0);
    }
    ASSERT_EQ(chmod("time.txt", c.mode), 0);
    const std::string err = InChild([] {
      if (geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
        return 1;
      RecordScene(Finished(4321));
      return 0;
    });
    ASSERT_EQ(chmod("time.txt", 0600), 0);
    EXPECT_EQ(Text("time.txt"), c.after) << c.what;
    const bool stored = c.mode & S_IWUSR;
    EXPECT_EQ(err.find("was not stored") == std::string::npos, stored) << c.what << ": " << err;
  }
}

}  // namespace
