// The player's key on POSIX systems: player.key in the working (data) folder, readable by
// the player alone, put in place whole and never replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/player_key.h"

namespace player_key {

namespace {
constexpr const char* kFile = "player.key";
}

std::optional<std::string> Read(std::string* why) {
  const int fd = open(kFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) *why = std::string(kFile) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  char buffer[256];
  std::string bytes;
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 && bytes.size() < 4096)
    bytes.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  if (n < 0) {
    *why = std::string(kFile) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return bytes;
}

bool Create(std::string_view bytes, std::string* why) {
  const std::string temporary = std::string(".") + kFile + "." + std::to_string(getpid()) + ".part";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = std::string(kFile) + " cannot be written: " + std::strerror(errno);
    return false;
  }
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                       fsync(fd) == 0;
  close(fd);
  // link() claims the name only where it is free: two starts at once keep one key.
  const bool placed = written && link(temporary.c_str(), kFile) == 0;
  if (!placed) *why = std::string(kFile) + " cannot be written: " + std::strerror(errno);
  unlink(temporary.c_str());
  if (placed) {
    const int dir = open(".", O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  return placed;
}

}  // namespace player_key
