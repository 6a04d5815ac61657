// The race's seed on Linux: a sandbox refusing the system's random source is shown by a
// seccomp filter in a child process.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "child_process.h"
#include "harness.h"

using namespace testing_support;

namespace {

class SeedTest : public GameTest {};

// From here on, in this process and what it runs, the system's random source answers
// every call with `failure`.
bool FailRandomSource(int failure) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(failure)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_F(SeedTest, TheRaceSeedComesFromTheSystemAndWithoutItTheGameDoesNotStart) {
  // The game's start in a child process: without its seed it stops before its window opens,
  // as a failed start-up does, with one line saying why and exit code 1.
  struct Case {
    const char* what;
    int failure;  // 0: the source answers
  } cases[] = {
      {"the source answers", 0},
      {"a kernel without the call", ENOSYS},
      {"a sandbox refusing it", EPERM},
      {"a failing device", EIO},
  };
  for (const Case& c : cases) {
    const std::string err = InChild(
        [&] {
          if (c.failure != 0 && !FailRandomSource(c.failure)) return 2;
          scripted::CloseWindow();  // a game that starts ends on its first title frame
          const int code = GameMain();
          if (!scripted::CallsOf("DxLib_Init").empty()) std::fputs("the window opened\n", stderr);
          return code;
        },
        0, c.failure == 0 ? 0 : 1);
    if (c.failure != 0) {
      EXPECT_EQ(err, "zorvan: cannot start: the system's random source: " +
                         std::string(std::strerror(c.failure)) + "\n")
          << c.what;
    }
  }
}

}  // namespace
