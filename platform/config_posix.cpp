// The settings file on POSIX systems: $XDG_CONFIG_HOME/zorvan/settings.ini, else
// ~/.config/zorvan/settings.ini.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/config_file.h"

namespace config_file {

namespace {

// The XDG rule: a relative XDG_CONFIG_HOME is ignored.
std::string Folder() {
  // A relative XDG_CONFIG_HOME fails the leading '/' test and falls through to HOME. An unset or
  // empty HOME gives ./.config/zorvan under the current folder.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/zorvan";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && home[0] != '\0' ? home : ".") + "/.config/zorvan";
}

// This reads errno, so it must be called before any other call that can change it.
std::string Failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// Every missing folder on the way, as mkdir -p.
bool MakeFolders(const std::string& folder) {
  // The search starts at 1 so that an absolute path's leading '/' does not make an empty first
  // part. For /home/p/.config/zorvan it makes /home, /home/p and /home/p/.config, then the whole
  // path once find returns npos.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

std::string Where() { return Folder() + "/settings.ini"; }

std::optional<std::string> Read(std::string* why) {
  // O_NONBLOCK keeps the open from waiting on a FIFO placed at that name, which fstat then
  // refuses.
  const int fd = open(Where().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // ENOENT means there is no file yet: the result is none, and `why` is left empty.
    if (errno != ENOENT) *why = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20)) {
    *why = "not a regular file of at most 1 MiB";
    close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *why = std::strerror(errno);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  // A failed read is known only through `why`, so the caller must pass it empty.
  if (!why->empty()) return std::nullopt;
  return text;
}

bool Write(std::string_view text, std::string* why) {
  const std::string folder = Folder();
  if (!MakeFolders(folder)) {
    *why = Failure(folder + " cannot be made");
    return false;
  }
  const std::string final = Where();
  // The process id keeps two running games from writing the same part file.
  const std::string temporary = final + "." + std::to_string(getpid()) + ".part";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *why = Failure(temporary + " cannot be written");
    return false;
  }
  bool ok = true;
  for (std::string_view rest = text; ok && !rest.empty();) {
    const ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, which ends the loop instead of repeating it.
    ok = n > 0;
    if (ok) rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The file is synced before the rename, so the final name never points at text that is not yet
  // on disk.
  ok = ok && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok || rename(temporary.c_str(), final.c_str()) != 0) {
    *why = Failure(final + " cannot be written");
    // Failure has already read errno, before unlink can change it.
    unlink(temporary.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself last. Its result does not change the return value.
  const int dir = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace config_file
