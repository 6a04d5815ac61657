// The data folder and the replay tool's files on POSIX systems (and under node, where
// emscripten maps them to the machine's own).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/system.h"

namespace file_io {

std::optional<std::string> DataFolder(std::string* why) {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::string(data) + "/zorvan";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/zorvan";
  *why = home == nullptr || home[0] == '\0' ? "HOME is not set" : "HOME is not an absolute path";
  return std::nullopt;
}

bool PutInPlace(const std::string& from, const std::string& to, std::string* why) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *why = std::string("cannot be put in place: ") + std::strerror(errno);
  return false;
}

bool PutPrivate(const std::string& path, std::string_view bytes, std::string* why) {
  const std::string temporary = path + "." + std::to_string(getpid()) + ".part";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = std::string("cannot be written: ") + std::strerror(errno);
    return false;
  }
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                       fsync(fd) == 0;
  const int error = errno;
  close(fd);
  // link() claims the name only where it is free, so a key made at once by two runs is
  // the first one's for both.
  const bool placed = written && link(temporary.c_str(), path.c_str()) == 0;
  const int linkError = errno;
  unlink(temporary.c_str());
  if (placed) return true;
  why->clear();
  if (!written) *why = std::string("cannot be written: ") + std::strerror(error);
  else if (linkError != EEXIST) *why = std::string("cannot be put in place: ") + std::strerror(linkError);
  return false;
}

void BinaryStdin() {}

}  // namespace file_io
