// The operating system's files and random source, beside the SDL back end and below the
// game: the record file's calls, the replays folder's, the race seed's, the data folder and
// the replay tool's files. Each system has its files in system/ (…_posix.cpp, …_windows.cpp,
// record_file_web.cpp), chosen by CMake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One value from the operating system's random source (not the CPU's), the race engine's
// seed; throws std::system_error when the source fails.
std::uint32_t SystemRandomValue();

namespace record_io {

using File = std::intptr_t;  // an open file, or kNoFile
constexpr File kNoFile = -1;

// Opens an existing regular file for reading; never waits on a FIFO or a device.
File OpenForReading(const char* path);
// Opens a regular file for appending, creating it when missing; read-write where the
// file allows, else write-only (ByteAt then fails).
File OpenForAppending(const char* path);
// Reads up to `size` bytes: how many were read, 0 at the end of the file, -1 on a failure.
std::ptrdiff_t Read(File file, char* buffer, std::size_t size);
// The file's length in bytes, or -1 when it cannot be told.
std::int64_t Length(File file);
// The byte at `offset`, or -1 when it cannot be read.
int ByteAt(File file, std::int64_t offset);
// Writes `data` at the end of the file; how many bytes were written, fewer on a failure.
std::size_t Append(File file, const char* data, std::size_t size);
// Cuts the file back to `length` bytes.
bool Truncate(File file, std::int64_t length);
// Waits until what was written is on the disk; false when that could not be confirmed.
bool Sync(File file);
// Closes the file.
void Close(File file);
// What the system said about the last call that failed, for a message.
std::string LastFailure();

}  // namespace record_io

namespace replay_io {

// Creates the folder when it is missing.
bool MakeFolder(const std::string& folder, std::string* why);

enum class Put { kDone, kExists, kFailed };
// Writes `bytes` to folder/name through a temporary file in the same folder that is synced
// and then put in place without replacing anything: kExists when the name is taken.
Put PutNew(const std::string& folder, const std::string& name, std::string_view bytes,
           std::string* why);

}  // namespace replay_io

namespace file_io {

// The player's data folder, where the game keeps time.txt and replays/: $XDG_DATA_HOME/zorvan
// when that names an absolute folder (a relative one is ignored, as the XDG rules have it),
// else $HOME/.local/share/zorvan; the program's own folder on Windows. None when nothing
// names one, with `why` (HOME is not set, ...). The launcher and scripts/move-records follow
// the same rule.
std::optional<std::string> DataFolder(std::string* why);

// Puts `from` in place of `to`, replacing a file there, in one step.
bool PutInPlace(const std::string& from, const std::string& to, std::string* why);

// Writes a file only its owner can read, without replacing one: false with `why` empty when
// it is there already.
bool PutPrivate(const std::string& path, std::string_view bytes, std::string* why);

// Standard input as bytes, with no line-end translation.
void BinaryStdin();

}  // namespace file_io
