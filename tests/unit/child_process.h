// Child processes for tests of limits and identities, on POSIX systems only.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace testing_support {

// Runs `body` in a child process, for limits and identities that must not outlast it, and
// returns what the child wrote on stderr. The child exits with `body`'s result, which is
// expected to be `expectedExit`, or dies of `expectedSignal` when that is given.
inline std::string InChild(const std::function<int()>& body, int expectedSignal = 0,
                           int expectedExit = 0) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    _exit(body());
  }
  close(pipeFds[1]);
  std::string err;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const bool asExpected = expectedSignal != 0
                              ? WIFSIGNALED(status) && WTERMSIG(status) == expectedSignal
                              : WIFEXITED(status) && WEXITSTATUS(status) == expectedExit;
  EXPECT_TRUE(asExpected) << "child status " << status << ": " << err;
  return err;
}

}  // namespace testing_support
