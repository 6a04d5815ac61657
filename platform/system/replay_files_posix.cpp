// The replays folder's system calls on POSIX systems (and emscripten's file system, where
// record_io::Sync also writes the folder back to the browser's storage).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/system.h"

namespace replay_io {

namespace {

std::string Failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool MakeFolder(const std::string& folder, std::string* why) {
  if (mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) return true;
  *why = Failure("the folder cannot be made");
  return false;
}

Put PutNew(const std::string& folder, const std::string& name, std::string_view bytes,
           std::string* why) {
  static std::atomic<unsigned> serial{0};
  const std::string final = folder + "/" + name;
  const std::string temporary = folder + "/." + name + "." + std::to_string(getpid()) + "-" +
                                std::to_string(serial++) + ".part";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *why = Failure("cannot be written");
    return Put::kFailed;
  }
  const bool written = WriteAll(fd, bytes);
  const int writeErrno = errno;
  const bool synced = written && record_io::Sync(fd);
  close(fd);
  if (!synced) {
    errno = written ? errno : writeErrno;
    *why = Failure("cannot be written");
    unlink(temporary.c_str());
    return Put::kFailed;
  }
  // link() puts the file in place only where the name is free; where the file system has no
  // links (a browser's), the name is claimed first and the whole file renamed over the claim.
  Put put = Put::kDone;
  if (link(temporary.c_str(), final.c_str()) != 0) {
    if (errno == EEXIST) {
      put = Put::kExists;
    } else {
      const int claim = open(final.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (claim < 0) {
        put = errno == EEXIST ? Put::kExists : Put::kFailed;
        if (put == Put::kFailed) *why = Failure("cannot be put in place");
      } else {
        close(claim);
        if (rename(temporary.c_str(), final.c_str()) != 0) {
          *why = Failure("cannot be put in place");
          unlink(final.c_str());
          put = Put::kFailed;
        }
      }
    }
  }
  unlink(temporary.c_str());
  if (put != Put::kDone) return put;
  // The new name must survive a crash too.
  const int dir = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (dir >= 0) {
    record_io::Sync(dir);
    close(dir);
  }
  return Put::kDone;
}

}  // namespace replay_io
