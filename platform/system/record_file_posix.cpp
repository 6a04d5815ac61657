// The record file's operating-system calls on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system.h"

namespace record_io {
namespace {

// The File value is the descriptor itself, so each call below casts it back with no lookup.
int Fd(File file) { return static_cast<int>(file); }

// Opens without blocking (a FIFO of that name must not hang the game) and keeps only
// regular files.
File OpenRegular(const char* path, int flags) {
  // O_NONBLOCK has no effect on a regular file once it is open, and the 0644 mode applies only
  // when O_CREAT makes a new file.
  const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return kNoFile;
  struct stat st {};
  // A directory, FIFO or device that opened is closed again; errno is set after close() so that
  // LastFailure reports EINVAL rather than whatever close left behind.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return kNoFile;
  }
  return fd;
}

}  // namespace

File OpenForReading(const char* path) { return OpenRegular(path, O_RDONLY); }

File OpenForAppending(const char* path) {
  const File file = OpenRegular(path, O_RDWR | O_CREAT | O_APPEND);
  // A successful open, or any failure other than EACCES, is returned as it is; only a refused
  // read-write open is tried again as write-only.
  if (file != kNoFile || errno != EACCES) return file;
  return OpenRegular(path, O_WRONLY | O_CREAT | O_APPEND);
}

std::ptrdiff_t Read(File file, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = read(Fd(file), buffer, size);
    // A signal that interrupts the read is retried; 0 means end of file, and -1 leaves errno for
    // LastFailure.
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::int64_t Length(File file) {
  struct stat st {};
  return fstat(Fd(file), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

int ByteAt(File file, std::int64_t offset) {
  unsigned char byte = 0;
  // pread reads at the offset without moving the position that Read uses; reading past the end and
  // an error both give -1.
  return pread(Fd(file), &byte, 1, static_cast<off_t>(offset)) == 1 ? byte : -1;
}

std::size_t Append(File file, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(Fd(file), data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write is given EIO as its reason, and the bytes already written are still
    // counted in the result.
    if (n <= 0) {
      if (n == 0) errno = EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool Truncate(File file, std::int64_t length) {
  while (ftruncate(Fd(file), static_cast<off_t>(length)) != 0)
    if (errno != EINTR) return false;
  return true;
}

#ifndef __EMSCRIPTEN__  // in a browser the storage is synced too (record_file_web.cpp)
bool Sync(File file) { return fsync(Fd(file)) == 0; }
#endif

void Close(File file) { close(Fd(file)); }

std::string LastFailure() { return std::strerror(errno); }

}  // namespace record_io
